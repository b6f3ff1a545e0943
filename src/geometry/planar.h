#pragma once

// Planar helpers shared by the polyline and analysis algorithms (not exported).

class VqVector;

// π to the double nearest it.
constexpr double kPi = 3.141592653589793;

// Coordinates closer than this are equal; cross products below it are zero.
constexpr double kFuzzyTolerance = 4.8e-05;

// |b - a| < 4.8e-05, strict; false when either is NaN.
bool fuzzyEqual(double a, double b);

// sqrt(dx^2 + dy^2); z and the flags take no part, nothing is snapped.
double planarDistance(const VqVector& a, const VqVector& b);
double planarDistance(double x1, double y1, double x2, double y2);

// v truncated toward zero to a 32-bit integer; INT_MIN for NaN and for values
// outside that range (the machine's conversion result).
int truncateToInt32(double v);
