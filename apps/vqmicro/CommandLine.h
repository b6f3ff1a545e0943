#pragma once

#include "analysis/VqRunOptions.h"

#include <QString>
#include <QStringList>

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
