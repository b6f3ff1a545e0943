#include "mapio/measure/Traps.h"

#include "mapio/GdalSupport.h"
#include "mapio/PoolLoop.h"
#include "mapio/grid/SurfaceGrid.h"

#include "grid/VqTraps.h"
#include "polyline/VqPlineList.h"

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace {

// What one closure's trap is, before it is written into its record.
struct ClosureTrap
{
    int structure = -1;
    int crestNode = -1;
    bool fillsTowardLargerValues = true;
    VqSpill spill;
    std::vector<int> nodes;
    // IntoTrap: the node the spill path ends at, up the other side of the
    // saddle (the receiving crest, unless the way stops short of it against
    // a fault or on a flat), and whether it drains there at its own level
    // (it lies on the border or beside missing data that drains): what
    // spills there leaves the map.
    int pathEnd = -1;
    bool endDrains = false;
};

// The grid node the crest was measured at (crestX is xMin + c * dx, as the
// measures compute it); -1 when there is none.
int crestNodeOf(const Structure& s, const SurfaceGrid& grid)
{
    if (std::isnan(s.crestX) || std::isnan(s.crestY))
        return -1;
    const double c = std::round((s.crestX - grid.xMin) / grid.dx);
    const double r = std::round((s.crestY - grid.yMin) / grid.dy);
    if (!(c >= 0 && c < grid.columns && r >= 0 && r < grid.rows))
        return -1;
    return int(c) + int(r) * grid.columns;
}

QPointF nodePoint(const SurfaceGrid& grid, int node)
{
    return {grid.nodeX(node % grid.columns), grid.nodeY(node / grid.columns)};
}

// The trap's nodes as merged grid cells: GDAL's polygonizer over a mask of
// the nodes' window, one pixel per node, its pixel centred on the node.
QVector<QVector<QPolygonF>> trapPolygons(const std::vector<int>& nodes, const SurfaceGrid& grid)
{
    QVector<QVector<QPolygonF>> polygons;
    if (nodes.empty())
        return polygons;
    int c0 = grid.columns, c1 = -1, r0 = grid.rows, r1 = -1;
    for (int n : nodes) {
        const int c = n % grid.columns, r = n / grid.columns;
        c0 = std::min(c0, c);
        c1 = std::max(c1, c);
        r0 = std::min(r0, r);
        r1 = std::max(r1, r);
    }
    // One empty pixel all round, so that every ring closes inside the window.
    const int width = c1 - c0 + 3, height = r1 - r0 + 3;
    std::vector<GByte> mask(size_t(width) * size_t(height), 0);
    for (int n : nodes) {
        const int c = n % grid.columns, r = n / grid.columns;
        // North-up: the window's first line is its highest row.
        mask[size_t(r1 + 1 - r) * width + size_t(c - c0 + 1)] = 1;
    }
    GDALDriver* rasters = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* features = GetGDALDriverManager()->GetDriverByName("Memory");
    if (!rasters || !features)
        return polygons;
    const Dataset raster(rasters->Create("", width, height, 1, GDT_Byte, nullptr));
    const Dataset vectors(features->Create("", 0, 0, 0, GDT_Unknown, nullptr));
    if (!raster || !vectors)
        return polygons;
    double transform[6] = {grid.xMin + (c0 - 1.5) * grid.dx, grid.dx, 0.0,
                           grid.yMin + (r1 + 1.5) * grid.dy, 0.0, -grid.dy};
    raster->SetGeoTransform(transform);
    GDALRasterBand* band = raster->GetRasterBand(1);
    if (band->RasterIO(GF_Write, 0, 0, width, height, mask.data(), width, height, GDT_Byte, 0, 0, nullptr)
        != CE_None)
        return polygons;
    OGRLayer* layer = vectors->CreateLayer("trap", nullptr, wkbPolygon, nullptr);
    OGRFieldDefn value("value", OFTInteger);
    if (!layer || layer->CreateField(&value) != OGRERR_NONE
        || GDALPolygonize(band, band, layer, 0, nullptr, nullptr, nullptr) != CE_None)
        return polygons;
    layer->ResetReading();
    for (auto& feature : *layer) {
        const OGRGeometry* geometry = feature->GetGeometryRef();
        if (!geometry || wkbFlatten(geometry->getGeometryType()) != wkbPolygon)
            continue;
        QVector<QPolygonF> rings;
        for (const OGRLinearRing* ring : *geometry->toPolygon()) {
            QPolygonF points;
            points.reserve(ring->getNumPoints());
            for (int i = 0; i < ring->getNumPoints(); ++i)
                points << QPointF(ring->getX(i), ring->getY(i));
            rings << points;
        }
        polygons << rings;
    }
    return polygons;
}

// The spill path of a trap that steps into another basin, as nodes: the
// spill point, the neighbour the flood steps down to, then that one's
// steepest way down to the crest beyond the saddle, or to the first node on
// the border it reaches. Of the neighbours below the spill level outside the
// trap (least level first), the first whose way ends at the receiving crest;
// else the least of them.
std::vector<int> pathIntoTrap(const ClosureTrap& t, const VqTrapTree& tree, const SurfaceGrid& grid)
{
    const int columns = grid.columns, rows = grid.rows;
    const auto f = [&](int n) {
        const float v = grid.values[n];
        return t.fillsTowardLargerValues ? v : -v;
    };
    const int s = t.spill.node, sc = s % columns, sr = s / columns;
    const float level = f(s);
    std::vector<int> below;
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            const int c = sc + dc, r = sr + dr;
            if ((dc == 0 && dr == 0) || c < 0 || r < 0 || c >= columns || r >= rows)
                continue;
            const int n = c + r * columns;
            if (SurfaceGrid::isBlank(grid.values[n]) || !(f(n) < level)
                || std::binary_search(t.nodes.begin(), t.nodes.end(), n))
                continue;
            below.push_back(n);
        }
    std::sort(below.begin(), below.end(), [&](int a, int b) { return f(a) < f(b) || (f(a) == f(b) && a < b); });
    std::vector<int> way;
    for (int n : below) {
        std::vector<int> candidate = tree.pathToCrest(n);
        if (!candidate.empty() && candidate.back() == t.spill.receivingCrest) {
            way = std::move(candidate);
            break;
        }
        if (way.empty())
            way = std::move(candidate);
    }
    way.insert(way.begin(), s);
    // What reaches the border leaves the map there.
    const auto onBorder = [&](int n) {
        const int c = n % columns, r = n / columns;
        return c == 0 || r == 0 || c == columns - 1 || r == rows - 1;
    };
    const auto off = std::find_if(way.begin() + 1, way.end(), onBorder);
    if (off != way.end())
        way.erase(off + 1, way.end());
    return way;
}

// The spill path of a trap that spills off the map: from the spill point
// half a spacing out past the border it lies on, or to the blank node beside
// it where the missing data begins.
QVector<QPointF> pathOffMap(const ClosureTrap& t, const SurfaceGrid& grid)
{
    const int s = t.spill.node, c = s % grid.columns, r = s / grid.columns;
    const QPointF from = nodePoint(grid, s);
    const int outX = c == 0 ? -1 : c == grid.columns - 1 ? 1 : 0;
    const int outY = r == 0 ? -1 : r == grid.rows - 1 ? 1 : 0;
    if (outX || outY)
        return {from, from + QPointF(0.5 * outX * grid.dx, 0.5 * outY * grid.dy)};
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            const int n = (c + dc) + (r + dr) * grid.columns;
            if ((dc || dr) && SurfaceGrid::isBlank(grid.values[n]))
                return {from, nodePoint(grid, n)};
        }
    return {from};
}

// "cp=3": the name up to its first measure.
QString shortName(const Structure& s)
{
    return s.name.section(QLatin1Char(','), 0, 0);
}

// The area the outline encloses (shoelace, either orientation).
double enclosedArea(const VqPline& p)
{
    double twice = 0.0;
    for (int i = 0, n = p.getCount(); i < n; ++i) {
        const VqPlNode& a = p.getAtPt(i);
        const VqPlNode& b = p.getAtPt((i + 1) % n);
        twice += a.x * b.y - b.x * a.y;
    }
    return std::abs(twice) / 2.0;
}

// The closures by relief type, smallest first (ties: in list order), each
// with its outline's box: the smallest that holds a point is the first whose
// box and outline hold it.
class HoldingClosures
{
public:
    explicit HoldingClosures(const QVector<Structure>& structures)
    {
        for (int i = 0; i < structures.size(); ++i) {
            const Structure& s = structures[i];
            if (s.isNose() || !s.outline || s.outline->getCount() == 0)
                continue;
            Candidate c{i, s.parsed ? s.area : enclosedArea(*s.outline), {}};
            const VqPline& p = *s.outline;
            double left = p.getAtPt(0).x, right = left, bottom = p.getAtPt(0).y, top = bottom;
            for (int k = 1; k < p.getCount(); ++k) {
                left = std::min(left, p.getAtPt(k).x);
                right = std::max(right, p.getAtPt(k).x);
                bottom = std::min(bottom, p.getAtPt(k).y);
                top = std::max(top, p.getAtPt(k).y);
            }
            c.box = {left, bottom, right, top};
            m_byType[s.high].push_back(c);
        }
        for (std::vector<Candidate>& list : m_byType)
            std::stable_sort(list.begin(), list.end(),
                             [](const Candidate& a, const Candidate& b) { return a.area < b.area; });
    }

    // The smallest closure of relief type `high` whose outline holds the
    // point, other than `self`; -1 when none does.
    int at(const QVector<Structure>& structures, int self, bool high, QPointF point) const
    {
        for (const Candidate& c : m_byType[high]) {
            if (c.index == self || point.x() < c.box[0] || point.y() < c.box[1] || point.x() > c.box[2]
                || point.y() > c.box[3])
                continue;
            if (structures[c.index].outline->contains(point.x(), point.y()))
                return c.index;
        }
        return -1;
    }

private:
    struct Candidate
    {
        int index;
        double area;
        std::array<double, 4> box; // left, bottom, right, top
    };
    std::vector<Candidate> m_byType[2];
};

} // namespace

TrapTrees::TrapTrees(const SurfaceGrid& grid, const VqPlineList& faults, const TrapOptions& options,
                     double faultSearchDistance, const bool build[2])
{
    VqSurfaceView view;
    view.values = grid.values.constData();
    view.columns = grid.columns;
    view.rows = grid.rows;
    view.xMin = grid.xMin;
    view.yMin = grid.yMin;
    view.dx = grid.dx;
    view.dy = grid.dy;
    for (int larger = 0; larger < 2; ++larger) {
        if (!build[larger])
            continue;
        VqTrapOptions trapOptions;
        trapOptions.fillsTowardLargerValues = larger == 1;
        trapOptions.faultsSeal = options.faultsSeal;
        trapOptions.faultSearchDistance = faultSearchDistance;
        m_trees[larger] = std::async(std::launch::async, [view, &faults, trapOptions] {
                              return std::shared_ptr<const VqTrapTree>(
                                  std::make_shared<VqTrapTree>(view, faults, trapOptions));
                          }).share();
    }
}

TrapTrees::~TrapTrees()
{
    for (const auto& tree : m_trees)
        if (tree.valid())
            tree.wait();
}

const VqTrapTree& TrapTrees::tree(bool fillsTowardLargerValues) const
{
    return *m_trees[fillsTowardLargerValues].get();
}

namespace {

// The closures of `structures` that have a trap to measure: a crest node and
// a closing level.
std::vector<ClosureTrap> closureTraps(QVector<Structure>& structures, const SurfaceGrid& grid, ZPositive zPositive)
{
    const bool depth = zPositive == ZPositive::Down;
    std::vector<ClosureTrap> traps;
    for (int i = 0; i < structures.size(); ++i) {
        Structure& s = structures[i];
        s.trap = Structure::Trap();
        if (s.isNose() || std::isnan(s.closingLevel) || std::isnan(s.crestZ))
            continue;
        ClosureTrap t;
        t.structure = i;
        t.crestNode = crestNodeOf(s, grid);
        if (t.crestNode < 0)
            continue;
        t.fillsTowardLargerValues = s.high == depth;
        traps.push_back(std::move(t));
    }
    return traps;
}

} // namespace

TrapResults measureTraps(QVector<Structure>& structures, const SurfaceGrid& grid, const VqPlineList& faults,
                         ZPositive zPositive, const TrapOptions& options, double faultSearchDistance)
{
    bool fills[2] = {false, false};
    for (const ClosureTrap& t : closureTraps(structures, grid, zPositive))
        fills[t.fillsTowardLargerValues] = true;
    const TrapTrees trees(grid, faults, options, faultSearchDistance, fills);
    return measureTraps(structures, grid, zPositive, trees);
}

TrapResults measureTraps(QVector<Structure>& structures, const SurfaceGrid& grid, ZPositive zPositive,
                         const TrapTrees& trees)
{
    TrapResults results;
    results.measured = true;
    std::vector<ClosureTrap> traps = closureTraps(structures, grid, zPositive);
    traps.erase(std::remove_if(traps.begin(), traps.end(),
                               [&](const ClosureTrap& t) { return !trees.has(t.fillsTowardLargerValues); }),
                traps.end());
    if (traps.empty())
        return results;

    // Each closure's spill, its nodes and its shapes on the pool; the trees
    // answer from several threads at once.
    QVector<TrapShape> shapes(int(traps.size()));
    forEachOnPool(int(traps.size()), [&](int k) {
        ClosureTrap& t = traps[k];
        const VqTrapTree& tree = trees.tree(t.fillsTowardLargerValues);
        t.spill = tree.spillOf(t.crestNode, structures[t.structure].closingLevel);
        t.nodes = tree.trapNodes(t.crestNode, t.spill);
        TrapShape& shape = shapes[k];
        shape.structure = t.structure;
        if (t.spill.kind == VqSpill::IntoTrap) {
            const std::vector<int> way = pathIntoTrap(t, tree, grid);
            for (int n : way)
                shape.spillPath << nodePoint(grid, n);
            t.pathEnd = way.back();
            const int c = t.pathEnd % grid.columns, r = t.pathEnd / grid.columns;
            const float end = grid.values[t.pathEnd];
            t.endDrains = c == 0 || r == 0 || c == grid.columns - 1 || r == grid.rows - 1;
            if (!t.endDrains) {
                const VqSpill there = tree.spillOf(t.pathEnd, end);
                t.endDrains = there.kind == VqSpill::OffMap && there.level == end;
            }
        }
        else if (t.spill.kind == VqSpill::OffMap)
            shape.spillPath = pathOffMap(t, grid);
        // GDAL's polygonizer over datasets of this call's own.
        shape.polygons = trapPolygons(t.nodes, grid);
        // Nested traps share their nodes: held all at once, on a map of
        // thousands of closures they would outweigh the grid many times.
        std::vector<int>().swap(t.nodes);
    });

    const HoldingClosures holding(structures);
    for (const ClosureTrap& t : traps) {
        Structure& s = structures[t.structure];
        Structure::Trap& trap = s.trap;
        trap.measured = true;
        trap.area = t.spill.area;
        if (t.spill.kind == VqSpill::Sealed) {
            trap.sealed = true;
            continue;
        }
        trap.spillLevel = t.spill.level;
        const QPointF spill = nodePoint(grid, t.spill.node);
        trap.spillX = spill.x();
        trap.spillY = spill.y();
        trap.columnHeight = std::abs(s.crestZ - trap.spillLevel);
        trap.volume = t.spill.volume;
        if (t.spill.kind == VqSpill::OffMap || t.endDrains) {
            trap.spillsInto = QStringLiteral("edge");
        } else {
            const int into = holding.at(structures, t.structure, s.high, nodePoint(grid, t.pathEnd));
            trap.spillsInto = into >= 0 ? shortName(structures[into]) : QStringLiteral("unmapped");
        }
    }
    results.shapes = shapes;
    return results;
}
