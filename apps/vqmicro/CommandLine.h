#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class VqMicroStructure;

// One of the analyser's twenty parameters as a long option named after its
// member in kebab case.
struct AnalyserParameter
{
    enum Type { Real, Integer, Flag };
    const char* option;
    const char* member;
    Type type;
    double VqMicroStructure::*real;
    int32_t VqMicroStructure::*integer;
    bool VqMicroStructure::*flag;
    const char* unit;
    const char* help;
    double lowest;       // smallest accepted value
    bool lowestIncluded; // whether `lowest` itself is accepted
};
extern const AnalyserParameter analyserParameters[20];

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
// "min-area 1000, min-point-count 4, ...": the parameters a run used.
QString parameterSummary(const VqMicroStructure& analyser);
