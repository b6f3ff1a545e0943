#pragma once

#include "Structures.h"

#include "analysis/VqRunOptions.h"

#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

class VqMicroStructure;

struct RunOptions
{
    QString grid;
    QString contours;
    QString faults;
    QString out;
    QString valueField;
    QString contourLayer;
    QString faultLayer;
    QString srs;
    bool contourGrid = false; // --interval given
    double interval = 0.0;
    double base = 0.0;
    ZPositive zPositive = ZPositive::Down;
    double maxArea = std::numeric_limits<double>::infinity(); // the tool's filter on the results
    bool quiet = false;
    bool json = false;     // the summary table as JSON on stdout
    // Progress on stderr: true forces it, false switches it off; unset, it
    // shows when stderr is a terminal and the run is not quiet.
    std::optional<bool> progress;
    // Every refinement unless --plain, then the refinement options given.
    VqRefinements refinements = VqRefinements::all();
    bool help = false;
};

struct SampleOptions
{
    QString out;
    bool help = false;
};

// Parse the arguments after the command name; throw InputError naming the
// option and the problem. Parameters go straight into `analyser`.
RunOptions parseRunArguments(const QStringList& arguments, VqMicroStructure& analyser);
SampleOptions parseSampleArguments(const QStringList& arguments);

QString mainHelp();
QString runHelp();
QString sampleHelp();
