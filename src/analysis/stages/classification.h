#pragma once

// The classification of a structure with reference value v (contour value, or
// the mean surface value along an open outline) against the grid mean g inside
// its outline: positive when v > 0 and v >= g, or v <= 0 and v < g.
inline bool isPositiveStructure(double v, double g)
{
    return v > 0 ? v >= g : !(v >= g);
}

class VqGrid;
class VqPline;

// A closure's class: its contour value (the number its name starts with)
// weighed against the grid mean inside it.
bool isPositiveClosure(VqPline& closure, const VqGrid& grid);
