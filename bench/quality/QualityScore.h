#pragma once

#include "PlantedMap.h"

#include <QString>
#include <QStringList>

class VqMicroStructure;

// The tallies of one or more runs against their planted maps; the matching
// rules are those of README.md.
struct KindTally
{
    int planted = 0;
    int found = 0;      // a result of the right list and class matches it
    int split = 0;      // noses: found as two or more open outlines
    int atResults = 0;  // results of the fitting list lying at it
    int wrongClass = 0; // of those, of the other class and matching nothing else

    KindTally& operator+=(const KindTally& other);
};

struct ListTally
{
    int results = 0;
    int matched = 0; // lying at a planted structure they fit, of its class

    ListTally& operator+=(const ListTally& other);
};

struct OpenTally
{
    int outlines = 0;
    int atEdge = 0;          // within two grid spacings of the grid's edge
    int besideClosure = 0;   // within 1 km of a planted closure's bump
    int oppositeBeside = 0;  // of those, of the class opposite the nearest closure's
};

// The results that match no planted structure, by where they lie, each under
// the first place that holds.
struct FalseTally
{
    int onStructure = 0;   // on a planted nose's ridge or reaching a closure's bump
    int atEdgeOrFault = 0; // within two spacings of the grid's edge or three of a fault (open: the end-made)
    int besideClosure = 0; // within 1 km of a planted closure's bump
    int elsewhere = 0;     // on the regional dip alone: what the noise makes

    int total() const { return onStructure + atEdgeOrFault + besideClosure + elsewhere; }
    FalseTally& operator+=(const FalseTally& other);
};

struct Tally
{
    KindTally kinds[plantedKindCount];
    // Per output list, in the order of vqResultLists: closed positive and
    // negative, fault positive and negative, open positive and negative.
    ListTally lists[6];
    OpenTally outlines;
    FalseTally falseClosures; // closed and fault results
    FalseTally falseNoses;    // open results
    // What --misses lists, each with its place: "anticlinal nose 118 deg,
    // roundness 0.70, 4.9 m at (8120, 4480)".
    QStringList missedNoses;
    QStringList splitNoses;      // the same, with the number of outlines matching it
    QStringList endMadeOutlines; // "positive at (x, y), 300 x 450 m, at the edge"

    // Both kinds of nose: the split rate is noses().split / noses().found.
    KindTally noses() const;
    // Both classes of the closed, the fault or the open results.
    ListTally closed() const;
    ListTally fault() const;
    ListTally open() const;
    Tally& operator+=(const Tally& other);
};

// The output list whose results claim structures of `kind`, as an index of
// vqResultLists (closed highs for domes and highs in basins, closed lows for
// basins and sags, fault highs and lows, open highs and lows for the noses).
int claimingList(PlantedKind kind);

// Scores the six output lists of `analyser` after its run on `map`.
Tally scoreRun(const PlantedMap& map, const VqMicroStructure& analyser);

// "93.8 %", or "-" when nothing was counted.
QString percent(int part, int whole);
