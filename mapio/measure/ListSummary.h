#pragma once

#include "mapio/measure/Structures.h"

#include <QVector>

// The structures of each list in brief, in list order, empty lists too.
struct ListSummary
{
    const ResultList* list;
    int count;
    double largestArea; // 0 for an empty list
    double maxRelief;
    double maxDiameter; // bounding diameter
};
QVector<ListSummary> summarizeLists(const QVector<Structure>& structures);
