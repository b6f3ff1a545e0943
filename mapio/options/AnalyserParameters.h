#pragma once

#include "analysis/VqMicroStructure.h"

#include <QString>

#include <cstdint>

// One of the analyser's twenty public parameters, as hosts offer it: a long
// option named after its member in kebab case ("min-area" for minArea), its
// type and unit, a line of help and the values it accepts. The default is
// what a new analyser holds.
struct AnalyserParameter
{
    enum Type { Real, Integer, Flag };
    const char* option;
    Type type;
    double VqMicroStructure::*real;
    int32_t VqMicroStructure::*integer;
    bool VqMicroStructure::*flag;
    const char* unit;
    const char* help;
    double lowest;       // smallest accepted value
    bool lowestIncluded; // whether `lowest` itself is accepted
    bool hidden = false; // accepted, but neither listed in the help nor suggested

    // Whether `v` is a value of the parameter: within the range, whole for
    // integers (flags take any number, 0 being false).
    bool accepts(double v) const;
    // The parameter of `analyser` as a number (flags 0 or 1), and set from one.
    double valueIn(const VqMicroStructure& analyser) const;
    void setIn(VqMicroStructure& analyser, double v) const;
    // "true", "3", "0.5": the value as help texts show it.
    QString valueText(const VqMicroStructure& analyser) const;
};

// The twenty parameters in the analyser's member order.
extern const AnalyserParameter analyserParameters[20];
