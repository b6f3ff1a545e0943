#pragma once

#include "grid/nearestFloat.h"

// The one bilinear blend of the project's two grid models, in two
// precisions. VqGrid::valueAt answers in float: the grid holds float values
// and the analysis is defined on results rounded to float at each level of
// the blend (its measures and names are compared bit for bit with those of
// that definition). The hosts' measures on their own grid (the mean level
// along a nose's outline, mapio's SurfaceGrid) blend the same float values
// in double and keep the double: nothing there was ever rounded, and the
// outputs print it to more decimals than a float holds. Each caller finds
// the cell and the fractions in it by its own rules (the analyser
// extrapolates the edge cells, the measures do not blend outside the nodes
// or over blank corners).
namespace vq {

// The value of a blend level in the level type: rounded to the nearest
// float for float, as it is for double.
template <typename T>
T blendLevel(double v);

template <>
inline float blendLevel<float>(double v)
{
    return nearestFloat(v);
}

template <>
inline double blendLevel<double>(double v)
{
    return v;
}

// The bilinear value in a cell with the corner values v00 at (c, r), v10 at
// (c + 1, r), v01 at (c, r + 1) and v11 at (c + 1, r + 1), at the fractions
// (tx, ty) of the spacings from (c, r): blended along the column axis in both
// rows, then along the row axis, each level in double and then taken as T.
// Fractions outside 0 ... 1 extrapolate the cell.
template <typename T>
T bilinearBlend(T v00, T v10, T v01, T v11, double tx, double ty)
{
    const T below = blendLevel<T>(v00 * (1.0 - tx) + v10 * tx);
    const T above = blendLevel<T>(v01 * (1.0 - tx) + v11 * tx);
    return blendLevel<T>((1.0 - ty) * below + ty * above);
}

} // namespace vq
