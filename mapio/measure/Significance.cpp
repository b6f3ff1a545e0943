/*
 * Measures noses, ranks structures within their lists and drops the insignificant ones along with
 * their outlines. measureNoses fits an axis to each nose, samples the grid along it and counts the
 * contours that bend inside the outline. rankStructures orders by those measures and by the traps'
 * columns, so both have to be filled in before it runs. significanceThresholds turns options given
 * in contour intervals into grid units, raised where the noise found by gridNoise asks for it, and
 * dropInsignificant applies them, deleting outlines the analyser owns and renumbering the trap
 * shapes.
 */
#include "mapio/measure/Significance.h"

#include "mapio/grid/SurfaceGrid.h"
#include "mapio/options/RefinementOptions.h"

#include "geometry/planar.h"
#include "polyline/VqPlineList.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

namespace {

// An extent parallel to the axes, a cheap test ahead of the exact one against the outline. Boxes
// that only touch count as overlapping.
struct Box
{
    double left, bottom, right, top;
    bool overlaps(const Box& o) const { return left <= o.right && o.left <= right && bottom <= o.top && o.bottom <= top; }
};

// Needs at least one node, because node 0 sets all four sides before the loop widens them.
Box boxOf(const VqPline& p)
{
    Box b{p.getAtPt(0).x, p.getAtPt(0).y, p.getAtPt(0).x, p.getAtPt(0).y};
    for (int i = 1; i < p.getCount(); ++i) {
        b.left = std::min(b.left, p.getAtPt(i).x);
        b.right = std::max(b.right, p.getAtPt(i).x);
        b.bottom = std::min(b.bottom, p.getAtPt(i).y);
        b.top = std::max(b.top, p.getAtPt(i).y);
    }
    return b;
}

// The area centroid of the outline's ring; the mean of its nodes when it
// encloses nothing.
void centroidOf(const VqPline& p, double& cx, double& cy)
{
    const int n = p.getCount();
    const double x0 = p.getAtPt(0).x, y0 = p.getAtPt(0).y; // near the ring, for precision
    double twiceArea = 0.0, sx = 0.0, sy = 0.0, mx = 0.0, my = 0.0;
    // Shoelace sums over the ring. The modulo joins the last node to the first, so the ring need
    // not repeat its first node.
    for (int i = 0; i < n; ++i) {
        const double ax = p.getAtPt(i).x - x0, ay = p.getAtPt(i).y - y0;
        const double bx = p.getAtPt((i + 1) % n).x - x0, by = p.getAtPt((i + 1) % n).y - y0;
        const double cross = ax * by - bx * ay;
        twiceArea += cross;
        sx += (ax + bx) * cross;
        sy += (ay + by) * cross;
        mx += ax;
        my += ay;
    }
    // Dividing by the signed area makes the result the same for either winding. For a unit square
    // from (0, 0) twiceArea is 2 and sx is 3, so cx = 3 / (3 * 2) = 0.5.
    if (std::abs(twiceArea) > 0.0) {
        cx = x0 + sx / (3.0 * twiceArea);
        cy = y0 + sy / (3.0 * twiceArea);
    } else {
        cx = x0 + mx / n;
        cy = y0 + my / n;
    }
}

// The unit direction of the axis: the gradient of the plane fitted to the
// grid nodes with a value inside the outline (least squares); where that
// plane is flat or fewer than three nodes lie inside, the outline's longest
// direction (the principal axis of its nodes).
void axisDirection(const VqPline& outline, const Box& box, const SurfaceGrid& grid, double& ux, double& uy)
{
    // The range of nodes within the box, cut to the grid: with xMin 0, dx 10 and a box from 12 to
    // 47, columns 2 to 4. A box that falls between two nodes gives c0 > c1, and the loops below do
    // nothing.
    const int c0 = std::max(0, int(std::ceil((box.left - grid.xMin) / grid.dx)));
    const int c1 = std::min(grid.columns - 1, int(std::floor((box.right - grid.xMin) / grid.dx)));
    const int r0 = std::max(0, int(std::ceil((box.bottom - grid.yMin) / grid.dy)));
    const int r1 = std::min(grid.rows - 1, int(std::floor((box.top - grid.yMin) / grid.dy)));
    // Sums about the box's corner: the plane's slopes do not depend on it.
    double n = 0, sx = 0, sy = 0, sz = 0, sxx = 0, sxy = 0, syy = 0, sxz = 0, syz = 0;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const double z = grid.at(c, r);
            if (SurfaceGrid::isBlank(z) || !outline.contains(grid.nodeX(c), grid.nodeY(r)))
                continue;
            const double x = grid.nodeX(c) - box.left, y = grid.nodeY(r) - box.bottom;
            n += 1;
            sx += x, sy += y, sz += z;
            sxx += x * x, sxy += x * y, syy += y * y, sxz += x * z, syz += y * z;
        }
    if (n >= 3) {
        // Taking out the means removes the plane's constant term and leaves two equations for its
        // two slopes.
        const double cxx = sxx - sx * sx / n, cxy = sxy - sx * sy / n, cyy = syy - sy * sy / n;
        const double cxz = sxz - sx * sz / n, cyz = syz - sy * sz / n;
        const double det = cxx * cyy - cxy * cxy;
        // The determinant vanishes when the nodes lie on one line, where the slope across that
        // line is undefined; the outline then decides.
        if (det > 0.0) {
            // Cramer's rule. The gradient points to higher grid values, but its sign hardly
            // matters to the caller, which measures to both ends and both sides.
            const double gx = (cyy * cxz - cxy * cyz) / det, gy = (cxx * cyz - cxy * cxz) / det;
            const double norm = std::hypot(gx, gy);
            if (norm > 0.0) {
                ux = gx / norm;
                uy = gy / norm;
                return;
            }
        }
    }
    // Reached only when the grid gave no direction.
    double mx = 0, my = 0;
    for (int i = 0; i < outline.getCount(); ++i) {
        mx += outline.getAtPt(i).x;
        my += outline.getAtPt(i).y;
    }
    mx /= outline.getCount();
    my /= outline.getCount();
    double cxx = 0, cxy = 0, cyy = 0;
    for (int i = 0; i < outline.getCount(); ++i) {
        const double x = outline.getAtPt(i).x - mx, y = outline.getAtPt(i).y - my;
        cxx += x * x, cxy += x * y, cyy += y * y;
    }
    // Half the angle of the doubled covariance is the axis of greatest spread. Nodes strung along
    // y = x have cxx = cyy and cxy > 0, so atan2 gives 90 degrees and the axis lies at 45.
    const double angle = 0.5 * std::atan2(2.0 * cxy, cxx - cyy);
    ux = std::cos(angle);
    uy = std::sin(angle);
}

// The turn, in degrees, of the contour's nodes first … last: between the
// way from the first to the node farthest from the chord first–last and the
// way from there to the last.
double turnOf(const VqPline& contour, int first, int last)
{
    const VqPlNode& a = contour.getAtPt(first);
    const VqPlNode& b = contour.getAtPt(last);
    const double chordX = b.x - a.x, chordY = b.y - a.y;
    int apex = first;
    double farthest = -1.0;
    for (int i = first + 1; i < last; ++i) {
        // The cross product is the distance from the chord times the chord's length; the length is
        // the same for all nodes, so comparing needs no division.
        const double off = std::abs(chordX * (contour.getAtPt(i).y - a.y) - chordY * (contour.getAtPt(i).x - a.x));
        if (off > farthest) {
            farthest = off;
            apex = i;
        }
    }
    // Happens only when no node lies between first and last: farthest starts below 0, so even a
    // straight run picks an apex and then turns by 0.
    if (apex == first)
        return 0.0;
    const VqPlNode& m = contour.getAtPt(apex);
    const double inX = m.x - a.x, inY = m.y - a.y, outX = b.x - m.x, outY = b.y - m.y;
    // From 0 for straight on to 180 for a full reversal: the way in (1, 0) and the way out (0, 1)
    // give 90.
    return std::abs(std::atan2(inX * outY - inY * outX, inX * outX + inY * outY)) * 180.0 / kPi;
}

// Whether a run of the contour's nodes inside the outline turns by at least
// noseBendTurn.
bool bendsInside(const VqPline& contour, const VqPline& outline, const Box& box)
{
    // The first node of the current run inside, or -1 between runs.
    int runStart = -1;
    const int n = contour.getCount();
    // Goes one step past the last node, where inside is false, so a run that reaches the contour's
    // end is closed and tested like the others.
    for (int i = 0; i <= n; ++i) {
        const bool inside = i < n && contour.getAtPt(i).x >= box.left && contour.getAtPt(i).x <= box.right
                            && contour.getAtPt(i).y >= box.bottom && contour.getAtPt(i).y <= box.top
                            && outline.contains(contour.getAtPt(i));
        if (inside && runStart < 0)
            runStart = i;
        if (!inside && runStart >= 0) {
            // Fewer than three nodes have no middle node and so no turn.
            if (i - runStart >= 3 && turnOf(contour, runStart, i - 1) >= noseBendTurn)
                return true;
            runStart = -1;
        }
    }
    return false;
}

// Needs at least one value and leaves the vector reordered.
double median(std::vector<double>& values)
{
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    if (values.size() % 2)
        return values[mid];
    // For an even count nth_element has put the upper middle at mid and nothing larger before it,
    // so the lower middle is the largest of the front part: {4, 1, 3, 2} gives (3 + 2) / 2 = 2.5.
    return 0.5 * (values[mid] + *std::max_element(values.begin(), values.begin() + mid));
}

// The work for one outline. The boxes are passed in so that many noses can share them; entry i has
// to belong to polyline i of contours.
NoseMeasures measureNose(const VqPline& outline, const Box& box, bool high, const std::vector<Box>& contourBoxes,
                         const VqPlineList& contours, const SurfaceGrid& grid, ZPositive zPositive)
{
    NoseMeasures m;
    if (outline.getCount() < 3)
        return m;
    double ux, uy, cx, cy;
    axisDirection(outline, box, grid, ux, uy);
    centroidOf(outline, cx, cy);
    double along0 = std::numeric_limits<double>::infinity(), along1 = -along0, across0 = along0, across1 = -along0;
    // Projects the nodes on the axis (ux, uy) and on its normal (-uy, ux); the extremes give the
    // outline's length and width about the centroid.
    for (int i = 0; i < outline.getCount(); ++i) {
        const double x = outline.getAtPt(i).x - cx, y = outline.getAtPt(i).y - cy;
        along0 = std::min(along0, x * ux + y * uy);
        along1 = std::max(along1, x * ux + y * uy);
        across0 = std::min(across0, -x * uy + y * ux);
        across1 = std::max(across1, -x * uy + y * ux);
    }
    m.length = along1 - along0;

    // Levels counted up for a high, down for a low: a nose stands out positive.
    const double toRelief = (zPositive == ZPositive::Down) == high ? -1.0 : 1.0;
    const double step = std::min(grid.dx, grid.dy);
    // Half the outline's width, but at least two grid steps, so that the flank points do not fall
    // beside the axis in the same cells. At a step of 50 a width of 400 gives 200, and a width of
    // 120 gives 100, not 60.
    const double flank = std::max(0.5 * (across1 - across0), 2.0 * step);
    std::vector<double> heights;
    for (double s = along0; s <= along1; s += step) {
        const double x = cx + s * ux, y = cy + s * uy;
        // The axis is straight, so it can leave a curved outline and enter it again.
        if (!outline.contains(x, y))
            continue;
        // One sample sets the axis against the mean of two points to its sides. On a depth map a
        // high with 1990 on the axis and 2000 and 2010 beside it gives -(1990 - 2005) = 15. If one
        // of the three is NaN, the whole sample is left out.
        const double axis = grid.valueAt(x, y);
        const double left = grid.valueAt(x - flank * uy, y + flank * ux);
        const double right = grid.valueAt(x + flank * uy, y - flank * ux);
        if (!std::isnan(axis) && !std::isnan(left) && !std::isnan(right))
            heights.push_back(toRelief * (axis - 0.5 * (left + right)));
    }
    // The median keeps a few odd samples from setting the amplitude. Without samples it stays as
    // NoseMeasures starts it.
    if (!heights.empty())
        m.amplitude = median(heights);

    for (int i = 0; i < contours.getCount(); ++i)
        if (contourBoxes[i].overlaps(box) && bendsInside(*contours.plines[i], outline, box))
            ++m.contours;
    return m;
}

std::vector<Box> contourBoxes(const VqPlineList& contours)
{
    std::vector<Box> boxes;
    boxes.reserve(contours.getCount());
    for (const VqPline* c : contours.plines)
        boxes.push_back(c && c->getCount() > 0 ? boxOf(*c) : Box{1.0, 1.0, 0.0, 0.0}); // an empty box overlaps none
    return boxes;
}

} // namespace

// Builds the boxes of all contours on each call; for many noses measureNoses does that once.
NoseMeasures measureNose(const VqPline& outline, bool high, const VqPlineList& contours, const SurfaceGrid& grid,
                         ZPositive zPositive)
{
    if (outline.getCount() < 3)
        return NoseMeasures();
    return measureNose(outline, boxOf(outline), high, contourBoxes(contours), contours, grid, zPositive);
}

// Writes into the structures in place; closures and outlines of fewer than three nodes keep the
// values they had.
void measureNoses(QVector<Structure>& structures, const VqPlineList& contours, const SurfaceGrid& grid,
                  ZPositive zPositive)
{
    const std::vector<Box> boxes = contourBoxes(contours);
    for (Structure& s : structures) {
        if (!s.isNose() || s.outline->getCount() < 3)
            continue;
        const NoseMeasures m = measureNose(*s.outline, boxOf(*s.outline), s.high, boxes, contours, grid, zPositive);
        s.noseAmplitude = m.amplitude;
        s.noseContours = m.contours;
        s.noseLength = m.length;
    }
}

namespace {

// A measure for ordering: NaN ranks last.
double orderable(double v)
{
    // NaN compares false with everything, which would break the strict ordering the sort relies
    // on.
    return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v;
}

// The column a closure's filter and rank weigh: its trap's when it spills,
// else its closure height (NaN when it has neither).
double columnOf(const Structure& s)
{
    return std::isnan(s.trap.columnHeight) ? s.closureHeight : s.trap.columnHeight;
}

} // namespace

void rankStructures(QVector<Structure>& structures, double contourInterval)
{
    QHash<const ResultList*, QVector<int>> byList;
    for (int i = 0; i < structures.size(); ++i) {
        Structure& s = structures[i];
        // A column height of NaN stays NaN through the division, so a trap that never spills gets
        // no intervals either.
        s.columnIntervals = !s.isNose() && contourInterval > 0.0 ? s.trap.columnHeight / contourInterval : noValue;
        byList[s.list].append(i);
    }
    for (QVector<int>& members : byList) {
        // The second number of the pair only breaks ties in the first. A nose of amplitude 6 on
        // three contours weighs 18 and ranks before one of amplitude 10 on a single contour.
        const auto key = [&structures](int i) {
            const Structure& s = structures[i];
            if (s.isNose())
                return std::make_pair(orderable(s.noseAmplitude * s.noseContours), orderable(s.noseLength));
            return std::make_pair(orderable(columnOf(s)), orderable(s.closureHeight));
        };
        // Largest first; equal keys keep the order of structures, so the ranks are the same on
        // each run. Ties still get different ranks.
        std::stable_sort(members.begin(), members.end(), [&key](int a, int b) { return key(a) > key(b); });
        for (int r = 0; r < members.size(); ++r)
            structures[members[r]].rank = r + 1;
    }
}

// The noise factor is not asked, since it only raises limits that are already set.
bool filtersSignificance(const MapRefinements& r)
{
    return r.minColumnHeight > 0.0 || r.minNoseAmplitude > 0.0 || r.minNoseContours > 0.0;
}

SignificanceThresholds significanceThresholds(const MapRefinements& r, double contourInterval,
                                              const SurfaceGrid& grid)
{
    SignificanceThresholds t;
    // Half an interval at a contour interval of 20 becomes 10 grid units.
    t.column = r.minColumnHeight * contourInterval;
    t.amplitude = r.minNoseAmplitude * contourInterval;
    t.contours = r.minNoseContours;
    // gridNoise goes through the whole grid, so it runs only when a limit can make use of it.
    if (r.noiseFactor > 0.0 && (r.minColumnHeight > 0.0 || r.minNoseAmplitude > 0.0)) {
        t.gridNoise = gridNoise(grid, noiseWindow);
        if (!std::isnan(t.gridNoise)) {
            // The cap keeps a very rough grid from pushing the limits past noiseCap intervals.
            const double noise = std::min(r.noiseFactor * t.gridNoise, noiseCap * contourInterval);
            // A limit of 0 means the filter is off and must stay 0; noise raises a filter but does
            // not switch one on.
            if (r.minColumnHeight > 0.0)
                t.column = std::max(t.column, noise);
            if (r.minNoseAmplitude > 0.0)
                t.amplitude = std::max(t.amplitude, noise);
        }
    }
    return t;
}

// Survivors keep their order but not their positions: an index into structures taken before this
// call no longer holds, except in traps.shapes, which is renumbered here. A structure counts under
// one reason only, the first that applies.
SignificanceDrops dropInsignificant(VqMicroStructure& analyser, QVector<Structure>& structures, TrapResults& traps,
                                    const SignificanceThresholds& t)
{
    SignificanceDrops drops;
    drops.thresholds = t;
    // The largest closure of each relief at each crest.
    std::map<std::tuple<bool, double, double>, int> largestAtCrest;
    // Closures without a crest are skipped here and again before the lookup below, so at() finds
    // its key each time it is asked.
    for (int i = 0; i < structures.size(); ++i) {
        const Structure& s = structures[i];
        if (s.isNose() || std::isnan(s.crestZ))
            continue;
        // Keeps the first closure seen at a crest until a larger one replaces it; of equal areas
        // the earlier stays.
        const auto [at, first] = largestAtCrest.try_emplace({s.high, s.crestX, s.crestY}, i);
        if (!first && structures[at->second].area < s.area)
            at->second = i;
    }
    // Old position to new, -1 for a dropped structure. Losing the second of four gives 0, -1, 1,
    // 2.
    QVector<int> newIndex(structures.size(), -1);
    QVector<Structure> kept;
    for (int i = 0; i < structures.size(); ++i) {
        const Structure& s = structures[i];
        bool drop = false;
        if (!s.isNose()) {
            // A closure with neither a column nor a closure height counts as 0 and falls to any
            // column limit above that.
            const double column = std::isnan(columnOf(s)) ? 0.0 : columnOf(s);
            if (t.column > 0.0 && column < t.column) {
                drop = true;
                ++drops.lowColumns;
            } else if (t.column > 0.0 && !std::isnan(s.crestZ)
                       && largestAtCrest.at({s.high, s.crestX, s.crestY}) != i) {
                drop = true;
                ++drops.sharedCrests;
            }
        } else if (t.amplitude > 0.0 && !(s.noseAmplitude >= t.amplitude)) {
            // The negated comparison also catches an amplitude of NaN.
            drop = true;
            ++drops.flatNoses;
        } else if (s.noseContours < t.contours) {
            drop = true;
            ++drops.fewContourNoses;
        }
        if (drop) {
            // The list has to let go of the outline before it is deleted. The pointer stays in
            // structures until kept replaces it, and must not be followed in between.
            VqPline* outline = const_cast<VqPline*>(s.outline); // owned by the analyser's list
            (analyser.*s.list->list()).removePline(outline);
            delete outline;
            continue;
        }
        // Has to come before the append, while the size of kept is still this structure's new
        // position.
        newIndex[i] = kept.size();
        kept.append(s);
    }
    structures = kept;
    QVector<TrapShape> shapes;
    // Shapes of dropped structures go with them; the rest are moved over and pointed at the new
    // positions.
    for (TrapShape& shape : traps.shapes)
        if (newIndex[shape.structure] >= 0) {
            shape.structure = newIndex[shape.structure];
            shapes.append(std::move(shape));
        }
    traps.shapes = shapes;
    return drops;
}

// Takes each node's difference from the mean of the window around it and returns the spread of
// these differences, in grid units; noValue when no window fits or none is free of blanks.
double gridNoise(const SurfaceGrid& grid, int window)
{
    // The window is always odd and at least 3 wide: 4 and 5 both give half = 2, a window of 5 by
    // 5.
    const int half = std::max(1, window / 2);
    const int w = grid.columns, h = grid.rows;
    if (w <= 2 * half || h <= 2 * half)
        return noValue;
    // The window's sums roll down the rows, a sum per column over the
    // window's rows and a running sum along them: memory for one row, not a
    // table of the grid. On a large grid the residuals are those of a regular
    // sample of some four million window centres, which the spread's
    // medians need no more of.
    constexpr double kSampled = 4194304.0;
    const double centres = double(w - 2 * half) * double(h - 2 * half);
    // For 8192 by 8192 centres the ratio is 16, so every fourth row and column is used.
    const int stride = centres <= kSampled ? 1 : int(std::ceil(std::sqrt(centres / kSampled)));
    std::vector<double> columnSum(std::size_t(w), 0.0);
    std::vector<int> columnBlanks(std::size_t(w), 0);
    // Adds a row with sign 1 and takes it out with -1. Blanks enter the sum as 0 and are counted
    // apart, so their stored value never reaches the mean.
    const auto addRow = [&](int r, int sign) {
        for (int c = 0; c < w; ++c) {
            const double v = grid.at(c, r);
            const bool blank = SurfaceGrid::isBlank(v);
            columnSum[std::size_t(c)] += sign * (blank ? 0.0 : v);
            columnBlanks[std::size_t(c)] += sign * int(blank);
        }
    };
    // One row short of a full window; the loop below adds the missing one at its first step.
    for (int r = 0; r < 2 * half; ++r)
        addRow(r, 1);
    const double cells = double(2 * half + 1) * (2 * half + 1);
    std::vector<double> residuals;
    for (int r = half; r < h - half; ++r) {
        addRow(r + half, 1);
        if (r > half)
            addRow(r - half - 1, -1);
        // Tested only after the sums have moved on, because a skipped row still has to enter and
        // leave them.
        if ((r - half) % stride != 0)
            continue;
        double sum = 0.0;
        int blanks = 0;
        for (int c = 0; c < 2 * half; ++c) {
            sum += columnSum[std::size_t(c)];
            blanks += columnBlanks[std::size_t(c)];
        }
        for (int c = half; c < w - half; ++c) {
            sum += columnSum[std::size_t(c + half)];
            blanks += columnBlanks[std::size_t(c + half)];
            // At the first centre nothing has left the window yet.
            if (c > half) {
                sum -= columnSum[std::size_t(c - half - 1)];
                blanks -= columnBlanks[std::size_t(c - half - 1)];
            }
            // A single blank in the window rules its centre out, as the mean would no longer be
            // over all cells.
            if (blanks == 0 && (c - half) % stride == 0)
                residuals.push_back(grid.at(c, r) - sum / cells);
        }
    }
    if (residuals.empty())
        return noValue;
    const double centre = median(residuals);
    for (double& v : residuals)
        v = std::abs(v - centre);
    // The median distance from the median, which a few steep places barely move; the factor 1.4826
    // scales it to the standard deviation of normally distributed noise.
    return 1.4826 * median(residuals);
}
