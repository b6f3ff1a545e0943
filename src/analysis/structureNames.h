#pragma once

#include <QString>
#include <QVector>

#include <functional>

class VqGrid;
class VqPlineList;

// Measures every structure of `list` (area, relief on `grid`, bounding and
// inscribed diameter), drops those outside the filters and names the others
// "<prefix>=<position>,<area/1000>,<relief>,<bounding>,<inscribed>", the
// position being the one the structure held when the call began. The
// structures are measured in parallel on Qt's global thread pool; names,
// order and filtering do not depend on the pool's size.
void nameStructures(VqPlineList& list, const VqGrid& grid, const QString& prefix,
                    double maxElongation, double minRelief, double maxRelief);

// A list to name, with the prefix of its names.
struct NamingList
{
    VqPlineList* list;
    QString prefix;
};

// nameStructures on several lists, each as on its own, their structures
// measured in one parallel batch. `progress`, when given, hears of each
// measured structure (done, total) on the caller's thread; when it returns
// false, measuring stops, the lists are left empty and the result is false.
bool nameStructures(const QVector<NamingList>& lists, const VqGrid& grid, double maxElongation,
                    double minRelief, double maxRelief, const std::function<bool(int, int)>& progress = {});
