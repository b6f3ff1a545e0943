/*
 * Condenses the structures into one row per result list by running through all of them for each
 * list.
 */
#include "mapio/measure/ListSummary.h"

#include <algorithm>

QVector<ListSummary> summarizeLists(const QVector<Structure>& structures)
{
    QVector<ListSummary> lists;
    for (const ResultList& list : resultLists) {
        ListSummary l{&list, 0, 0.0, 0.0, 0.0};
        for (const Structure& s : structures) {
            // Lists are told apart by address, so s.list has to point into resultLists.
            if (s.list != &list)
                continue;
            ++l.count;
            l.largestArea = std::max(l.largestArea, s.area);
            l.maxRelief = std::max(l.maxRelief, s.relief);
            l.maxDiameter = std::max(l.maxDiameter, s.boundingDiameter);
        }
        lists.append(l);
    }
    return lists;
}
