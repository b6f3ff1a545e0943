#pragma once

#include "analysis/QwtDotsCommand.h"

#include <QVector>

class VqPlineList;
class VqPline;
class VqPlNode;

// One open-contour search task: thins and orients the contours startIndex to
// endIndex (inclusive) of *command.contourList in place, finds the sharp
// bends of their offset curves and returns a new list, owned by the caller,
// of the contour stretches the bend circles enclose, in the order found:
// contour by contour, left curve before right, component by component, bend
// node by bend node. Contours of fewer than two nodes are skipped. Safe to
// run concurrently on disjoint ranges of one list.
VqPlineList* searchOpenContours(QwtDotsCommand command);

// The stretch of `contour` (positions computed) that bend circle `circle`
// (positions computed) encloses, or an empty piece. With two or more
// crossings: from the first crossing to the last, except that the first of
// these holding changes one end: head inside (from the head), tail inside (to
// one unit short of the tail), head on the circle, tail on the circle. With
// one crossing: from the head when only the head is inside, to the tail when
// only the tail is inside, else nothing.
void findBendPiece(const VqPline& circle, VqPline& contour, QVector<VqPlNode>& piece);
