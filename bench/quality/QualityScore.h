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
};

struct ListTally
{
    int results = 0;
    int matched = 0; // lying at a planted structure they fit, of its class
};

struct OpenTally
{
    int outlines = 0;
    int atEdge = 0;          // within two grid spacings of the grid's edge
    int besideClosure = 0;   // within 1 km of a planted closure's bump
    int oppositeBeside = 0;  // of those, of the class opposite the nearest closure's
    int endMade = 0;         // at the grid's edge or a fault, matching no planted nose
};

struct Tally
{
    KindTally kinds[plantedKindCount];
    ListTally closed, fault, open;
    OpenTally outlines;
    // What --misses lists, each with its place: "anticlinal nose 118 deg,
    // roundness 0.70, 4.9 m at (8120, 4480)".
    QStringList missedNoses;
    QStringList splitNoses;      // the same, with the number of outlines matching it
    QStringList endMadeOutlines; // "positive at (x, y), 300 x 450 m, at the edge"

    Tally& operator+=(const Tally& other);
};

// Scores the six output lists of `analyser` after its run on `map`.
Tally scoreRun(const PlantedMap& map, const VqMicroStructure& analyser);

// "93.8 %", or "-" when nothing was counted.
QString percent(int part, int whole);
