#include "mapio/measure/Structures.h"

#include "mapio/PoolLoop.h"
#include "mapio/grid/SurfaceGrid.h"
#include "mapio/measure/Significance.h"

#include "analysis/VqClosureNeighbours.h"

#include <QHash>
#include <QPair>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>

Structure parseStructure(const ResultList& list, const VqPline& outline)
{
    Structure s;
    s.list = &list;
    s.outline = &outline;
    s.name = QString::fromLocal8Bit(outline.getName());
    const int eq = s.name.indexOf(QLatin1Char('='));
    if (eq < 0)
        return s;
    const QStringList parts = s.name.mid(eq + 1).split(QLatin1Char(','));
    if (parts.size() < 5)
        return s;
    bool ok[5];
    s.listIndex = parts[0].toInt(&ok[0]);
    s.area = parts[1].toDouble(&ok[1]) * 1000.0;
    s.relief = parts[2].toDouble(&ok[2]);
    s.boundingDiameter = parts[3].toDouble(&ok[3]);
    s.inscribedDiameter = parts[4].toDouble(&ok[4]);
    s.parsed = s.name.left(eq) == QLatin1String(list.prefix()) && ok[0] && ok[1] && ok[2] && ok[3] && ok[4];
    return s;
}

namespace {

using NodeKey = QPair<double, double>;

// The contours by their first node. A closed or fault-closed structure
// starts at its contour's first node: thinning keeps both ends, and the
// fault path is appended at the tail. Where the contour's ends were trimmed
// (a refinement), it starts at a later node of its contour instead.
class ClosingContours
{
public:
    explicit ClosingContours(const VqPlineList& contours)
    {
        for (const VqPline* c : contours.plines)
            if (c && c->getCount() > 0) {
                m_byHead[{c->getAtPt(0).x, c->getAtPt(0).y}].append(c);
                double left = c->getAtPt(0).x, right = left, bottom = c->getAtPt(0).y, top = bottom;
                for (int i = 1; i < c->getCount(); ++i) {
                    left = std::min(left, c->getAtPt(i).x);
                    right = std::max(right, c->getAtPt(i).x);
                    bottom = std::min(bottom, c->getAtPt(i).y);
                    top = std::max(top, c->getAtPt(i).y);
                }
                m_all.append({c, left, bottom, right, top});
            }
    }

    // The level of the contour that `outline` was made from, as the analyser
    // reads it from the name; NaN when no contour starts or runs where it
    // starts. Of several, the one holding the outline's second node.
    double levelOf(const VqPline& outline) const
    {
        if (outline.getCount() < 2)
            return noValue;
        const auto found = m_byHead.constFind({outline.getAtPt(0).x, outline.getAtPt(0).y});
        if (found == m_byHead.constEnd())
            return levelThrough(outline.getAtPt(0), outline.getAtPt(1));
        const auto holdsSecond = [&outline](const VqPline* c) { return holds(*c, outline.getAtPt(1)); };
        const auto match =
            found->size() == 1 ? found->cbegin() : std::find_if(found->cbegin(), found->cend(), holdsSecond);
        return std::atof((match == found->cend() ? found->first() : *match)->getName());
    }

private:
    // Whether contour `c` has a node exactly at `n`.
    static bool holds(const VqPline& c, const VqPlNode& n)
    {
        for (int i = 0; i < c.getCount(); ++i)
            if (c.getAtPt(i).x == n.x && c.getAtPt(i).y == n.y)
                return true;
        return false;
    }

    // The level of the contour running through `first`: of several, the
    // first that also holds `second` (thinning may have dropped the nodes
    // between them).
    double levelThrough(const VqPlNode& first, const VqPlNode& second) const
    {
        const VqPline* through = nullptr;
        for (const Contour& c : m_all) {
            if (first.x < c.left || first.x > c.right || first.y < c.bottom || first.y > c.top || !holds(*c.line, first))
                continue;
            if (holds(*c.line, second))
                return std::atof(c.line->getName());
            if (!through)
                through = c.line;
        }
        return through ? std::atof(through->getName()) : noValue;
    }

    struct Contour
    {
        const VqPline* line;
        double left, bottom, right, top;
    };
    QHash<NodeKey, QVector<const VqPline*>> m_byHead;
    QVector<Contour> m_all;
};

// The crest: of the grid nodes with a value inside the outline (the
// even-odd rule of the analyser's relief), the one with the smallest value
// when `smallest`, else the largest; the first in row-then-column order on
// ties. False when no node counts.
bool findCrest(const VqPline& outline, const SurfaceGrid& grid, bool smallest, Structure& s)
{
    if (outline.getCount() < 3 || grid.columns < 1 || grid.rows < 1)
        return false;
    double left = outline.getAtPt(0).x, right = left, bottom = outline.getAtPt(0).y, top = bottom;
    for (int i = 1; i < outline.getCount(); ++i) {
        left = std::min(left, outline.getAtPt(i).x);
        right = std::max(right, outline.getAtPt(i).x);
        bottom = std::min(bottom, outline.getAtPt(i).y);
        top = std::max(top, outline.getAtPt(i).y);
    }
    // A window of whole nodes a little wider than the box, held to the grid;
    // the containment test decides.
    auto window = [](double from, double to, double origin, double step, int count, int& lo, int& hi) {
        const double a = std::floor((from - origin) / step) - 1.0;
        const double b = std::ceil((to - origin) / step) + 1.0;
        if (!(b >= 0.0 && a <= count - 1.0))
            return false;
        lo = int(std::max(a, 0.0));
        hi = int(std::min(b, count - 1.0));
        return true;
    };
    int c0, c1, r0, r1;
    if (!window(left, right, grid.xMin, grid.dx, grid.columns, c0, c1)
        || !window(bottom, top, grid.yMin, grid.dy, grid.rows, r0, r1))
        return false;
    bool found = false;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const double v = grid.at(c, r);
            if (SurfaceGrid::isBlank(v) || (found && (smallest ? v >= s.crestZ : v <= s.crestZ)))
                continue;
            if (!outline.contains(grid.nodeX(c), grid.nodeY(r)))
                continue;
            s.crestX = grid.nodeX(c);
            s.crestY = grid.nodeY(r);
            s.crestZ = v;
            found = true;
        }
    return found;
}

// Mean of the grid values at the outline's nodes, each place once (a closed
// ring's last node repeats its first); NaN when none has a value.
double meanLevelAlong(const VqPline& outline, const SurfaceGrid& grid)
{
    int n = outline.getCount();
    if (n > 1 && outline.getAtPt(0).x == outline.getAtPt(n - 1).x && outline.getAtPt(0).y == outline.getAtPt(n - 1).y)
        --n;
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const double v = grid.valueAt(outline.getAtPt(i).x, outline.getAtPt(i).y);
        if (!std::isnan(v)) {
            sum += v;
            ++count;
        }
    }
    return count > 0 ? sum / count : noValue;
}

} // namespace

void namePlungedClosures(QVector<Structure>& structures, const VqMicroStructure& analyser, double distance)
{
    // The questions are independent and the neighbours may be asked from
    // several threads at once: each nose writes its own record.
    const VqClosureNeighbours closures(analyser);
    Structure* const records = structures.data(); // detached here, not on the pool
    forEachOnPool(int(structures.size()), [&](int k) {
        Structure& s = records[k];
        if (!s.isNose() || !s.outline)
            return;
        const VqPline* closure =
            closures.plungedClosure(*s.outline, s.list->positive(), distance);
        if (closure)
            s.plungeOf = QString::fromLocal8Bit(closure->getName()).section(QLatin1Char(','), 0, 0);
    });
}

QVector<Structure> collectStructures(const VqMicroStructure& analyser)
{
    QVector<Structure> all;
    for (const ResultList& list : resultLists)
        for (const VqPline* p : (analyser.*list.list()).plines)
            if (p)
                all.append(parseStructure(list, *p));
    return all;
}

namespace {

// Sets the structure's reference level and whether it is high; returns
// whether the values inside are the smaller ones.
bool classify(Structure& s, const ClosingContours& closing, const SurfaceGrid& grid, bool depth)
{
    const VqPline& p = *s.outline;
    // The reference value the analyser classed the structure on: the
    // contour's value, or the mean level along a nose's outline.
    double reference;
    if (s.isNose())
        reference = s.outlineLevel = meanLevelAlong(p, grid);
    else
        reference = s.closingLevel = closing.levelOf(p);
    // Positive means the values inside lie below the reference when it
    // is above 0, above it otherwise (a reference that cannot be
    // measured counts as above 0). Smaller values lie higher on a
    // depth map.
    const bool smallerInside = s.list->positive() != (reference <= 0.0);
    s.high = smallerInside == depth;
    return smallerInside;
}

} // namespace

void classifyRelief(QVector<Structure>& structures, const VqPlineList& contours, const SurfaceGrid& grid,
                    ZPositive zPositive)
{
    const ClosingContours closing(contours);
    for (Structure& s : structures)
        classify(s, closing, grid, zPositive == ZPositive::Down);
}

QVector<Structure> measureStructures(const VqMicroStructure& analyser, const VqPlineList& contours,
                                     const SurfaceGrid& grid, ZPositive zPositive)
{
    const ClosingContours closing(contours);
    const bool depth = zPositive == ZPositive::Down;
    QVector<Structure> all = collectStructures(analyser);
    for (Structure& s : all) {
        const VqPline& p = *s.outline;
        const bool smallerInside = classify(s, closing, grid, depth);
        if (findCrest(p, grid, smallerInside, s) && !std::isnan(s.closingLevel)) {
            const double up = depth ? s.closingLevel - s.crestZ : s.crestZ - s.closingLevel;
            s.closureHeight = s.high ? up : -up;
        }
    }
    measureNoses(all, contours, grid, zPositive);
    return all;
}

QVector<Structure> measureStructures(const VqMicroStructure& analyser, const VqPlineList& contours,
                                     const SurfaceGrid& grid, ZPositive zPositive, const VqRefinements& refinements)
{
    QVector<Structure> structures = measureStructures(analyser, contours, grid, zPositive);
    if (refinements.dropClosureShoulders)
        namePlungedClosures(structures, analyser, refinements.shoulderDistance);
    return structures;
}

int dropStructuresLargerThan(VqMicroStructure& analyser, double maxArea)
{
    int dropped = 0;
    for (const ResultList& list : resultLists) {
        VqPlineList& results = analyser.*list.list();
        for (int i = results.getCount() - 1; i >= 0; --i) {
            VqPline* p = results.getPline(i);
            const Structure s = parseStructure(list, *p);
            if ((s.parsed ? s.area : p->getArea()) > maxArea) {
                results.removePline(p);
                delete p;
                ++dropped;
            }
        }
    }
    return dropped;
}
