#pragma once

#include <QString>
#include <QVector>

#include <functional>
#include <memory>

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

// How many structures the naming filters dropped, by filter: without area
// (fewer than three nodes, area at most 1), relief outside the bounds, too
// elongated.
struct NamingDrops
{
    int withoutArea = 0;
    int outsideRelief = 0;
    int tooElongated = 0;
};

// nameStructures on several lists, each as on its own, their structures
// measured in one batch that starts at construction: the structures are
// taken out of the lists and measured on Qt's global thread pool while the
// caller goes on with other work. finish() measures what is left on the
// caller's thread too, waits for the pool's part and names the structures
// back into their lists.
class StructureNaming
{
public:
    StructureNaming(const QVector<NamingList>& lists, const VqGrid& grid, double maxElongation, double minRelief,
                    double maxRelief);
    // A naming not finished stops its tasks and waits for them.
    ~StructureNaming();
    StructureNaming(const StructureNaming&) = delete;
    StructureNaming& operator=(const StructureNaming&) = delete;

    // The structures of the batch.
    int count() const;
    // `progress`, when given, hears (done, count()) after each structure the
    // caller's thread measures and, unless that was the last, once more when
    // all are measured; when it returns false, measuring stops, the lists are
    // left empty and the result is false. The first failure in list order is
    // rethrown.
    bool finish(const std::function<bool(int, int)>& progress = {});
    // What the filters dropped, once finish() returned true.
    NamingDrops dropped() const;

private:
    struct Batch;
    std::unique_ptr<Batch> m_batch;
    NamingDrops m_dropped;
};
