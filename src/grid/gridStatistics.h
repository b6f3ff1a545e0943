#pragma once

class VqGrid;
class VqPline;

// Mean of the grid node values inside the closed polyline (even-odd rule),
// 0 when none; the lowest and highest counted values go to `lowest` and
// `highest` when given (0 when none). Fills the polyline's box cache.
double gridMeanInside(VqPline& polyline, const VqGrid& grid, double* lowest, double* highest);

// The same statistics with VqPline::contains asked at every node of the scan
// window: the reference rule gridMeanInside's crossing sweep must match bit
// for bit. Cost grows with window nodes times polyline nodes.
double gridMeanInsideNodeByNode(VqPline& polyline, const VqGrid& grid, double* lowest,
                                double* highest);
