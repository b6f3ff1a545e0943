// The searches that ask only the neighbours found by an index what the
// analysis once asked of every pair: the envelope index itself, the nearest
// closure of an outline (asked from several threads at once too), the
// closure around a nested one, and the nose bends near enough to join.
// Each is weighed against the search over every pair.

#include "analysis/VqClosureNeighbours.h"
#include "analysis/VqMicroStructure.h"
#include "analysis/VqResultLists.h"
#include "analysis/refinements/nestedOpposites.h"
#include "analysis/refinements/noseJoins.h"
#include "analysis/stages/classification.h"
#include "analysis/stages/nestedClosures.h"
#include "kernel/EnvelopeIndex.h"
#include "kernel/geosSetup.h"
#include "kernel/outlineGeometry.h"
#include "parallel/threadHandOff.h"

#include "mapFixtures.h"

#include <geos/geom/Envelope.h>
#include <geos/geom/Polygon.h>

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace vq::detail;
using geos::geom::Envelope;

namespace {

constexpr double kTwoPi = 6.283185307179586;

struct Random
{
    explicit Random(unsigned seed) : engine(seed) {}
    double operator()(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine); }
    std::mt19937 engine;
};

// A ring of `corners` corners around (cx, cy), turned by `turn`.
VqPline* ring(double cx, double cy, double r, int corners, double turn, const char* name = "")
{
    Points points;
    for (int k = 0; k <= corners; ++k) {
        const double a = turn + kTwoPi * (k % corners) / corners;
        points.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return makePline(points, name);
}

// Rings crowded so that they nest, touch, overlap and lie just apart; now
// and then on a lattice, so that some coincide or lie exactly a lattice step
// apart.
VqPline* randomRing(Random& uniform, double extent, const char* name = "")
{
    const bool lattice = uniform(0, 1) < 0.3;
    const double cx = lattice ? std::round(uniform(0, 10)) * extent / 10 : uniform(0, extent);
    const double cy = lattice ? std::round(uniform(0, 10)) * extent / 10 : uniform(0, extent);
    const double r = lattice ? std::round(uniform(1, 4)) * extent / 40 : uniform(0.5, extent / 8);
    const int corners = uniform(0, 1) < 0.5 ? 4 : int(uniform(5, 12));
    return ring(cx, cy, r, corners, uniform(0, 1) < 0.5 ? 0.0 : uniform(0, 1.5), name);
}

// The nearest closure as it was found before the index: every closure of
// the four lists, in their order, the earliest of equally near ones.
const VqPline* nearestOfAll(const VqMicroStructure& analyser, const VqPline& outline, double distance,
                            bool& positive)
{
    const geos::geom::GeometryFactory& factory = outlineFactory();
    const auto area = outlinePolygon(outline, factory);
    if (!area)
        return nullptr;
    const VqPline* best = nullptr;
    double bestDistance = 0.0;
    for (int k = 0; k < vqClosureListCount; ++k)
        for (const VqPline* p : (analyser.*vqResultLists[k].list).plines) {
            const auto c = p ? outlinePolygon(*p, factory) : nullptr;
            if (!c || !area->isWithinDistance(c.get(), distance))
                continue;
            const double d = area->distance(c.get());
            if (!best || d < bestDistance) {
                best = p;
                bestDistance = d;
                positive = vqResultLists[k].positive;
            }
        }
    return best;
}

// Closures in all four lists, the same ring now and then in two of them (a
// tie the earlier list wins), and open outlines among them.
void closuresAndOutlines(VqMicroStructure& analyser, std::vector<VqPline*>& outlines, unsigned seed)
{
    Random uniform(seed);
    VqPlineList* lists[] = {&analyser.closedPositiveList, &analyser.closedNegativeList,
                            &analyser.faultPositiveList, &analyser.faultNegativeList};
    for (int i = 0; i < 160; ++i) {
        VqPline* p = randomRing(uniform, 5000);
        const int k = int(uniform(0, 4));
        lists[k]->addPline(p);
        if (uniform(0, 1) < 0.1)
            lists[(k + 1 + int(uniform(0, 3))) % 4]->addPline(p->clone());
    }
    for (int i = 0; i < 200; ++i)
        outlines.push_back(randomRing(uniform, 5000));
    // Exactly 100 beside a closure's edge: the distance test's own edge.
    lists[1]->addPline(makeSquare(6000, 0, 400));
    outlines.push_back(makeSquare(6500, 0, 300));
}

} // namespace

TEST(EnvelopeIndex, FindsEveryEnvelopeWithinTheDistance)
{
    Random uniform(11);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Edges on whole numbers now and then, so that gaps equal the distance
    // exactly; points; a NaN and an infinite edge; coordinates of millions.
    auto randomEnvelope = [&](double offset) {
        const double x = offset + (uniform(0, 1) < 0.5 ? std::round(uniform(0, 100)) : uniform(0, 100));
        const double y = offset + (uniform(0, 1) < 0.5 ? std::round(uniform(0, 100)) : uniform(0, 100));
        const double w = uniform(0, 1) < 0.1 ? 0.0 : std::round(uniform(0, 15));
        const double h = uniform(0, 1) < 0.1 ? 0.0 : uniform(0, 15);
        const double odd = uniform(0, 1);
        if (odd < 0.02)
            return Envelope(nan, x + w, y, y + h);
        if (odd < 0.03)
            return Envelope(x, inf, y, y + h);
        return Envelope(x, x + w, y, y + h);
    };
    for (const double offset : {0.0, 6.5e6}) {
        std::vector<Envelope> envelopes;
        std::vector<bool> present;
        for (int i = 0; i < 500; ++i) {
            envelopes.push_back(randomEnvelope(offset));
            present.push_back(uniform(0, 1) > 0.05);
        }
        const EnvelopeIndex index(envelopes, present);
        std::vector<int> found;
        int within = 0;
        for (int q = 0; q < 400; ++q) {
            const Envelope box = randomEnvelope(offset);
            const double distance = q % 4 == 0 ? 0.0 : q % 4 == 1 ? std::round(uniform(1, 10)) : uniform(0, 20);
            index.near(box, distance, found);
            ASSERT_TRUE(std::is_sorted(found.begin(), found.end()));
            ASSERT_EQ(std::adjacent_find(found.begin(), found.end()), found.end());
            for (int i = 0; i < int(envelopes.size()); ++i) {
                const Envelope& e = envelopes[std::size_t(i)];
                const bool finite = !e.isNull() && std::isfinite(e.getMaxX()) && !box.isNull()
                    && std::isfinite(box.getMaxX());
                const bool listed = std::binary_search(found.begin(), found.end(), i);
                if (!present[std::size_t(i)]) {
                    EXPECT_FALSE(listed) << q << " " << i;
                } else if (!finite || e.distance(box) <= distance) {
                    EXPECT_TRUE(listed) << q << " " << i;
                    within += finite;
                } else {
                    // Beyond it by more than a rounding: not a neighbour.
                    EXPECT_FALSE(listed && e.distance(box) > distance + 1e-3) << q << " " << i;
                }
            }
        }
        EXPECT_GT(within, 400) << offset;
    }
    // GEOS's distance tests say false at a negative or NaN distance.
    const EnvelopeIndex index({Envelope(0, 1, 0, 1)});
    std::vector<int> found{7};
    index.near(Envelope(0, 1, 0, 1), -1.0, found);
    EXPECT_TRUE(found.empty());
    index.near(Envelope(0, 1, 0, 1), nan, found);
    EXPECT_TRUE(found.empty());
    index.near(Envelope(0, 1, 0, 1), 0.0, found);
    EXPECT_EQ(found, std::vector<int>{0});
}

TEST(ClosureNeighbours, NearestIsTheOneTestingEveryClosureFinds)
{
    for (unsigned seed : {1u, 2u}) {
        VqMicroStructure analyser;
        std::vector<VqPline*> outlines;
        closuresAndOutlines(analyser, outlines, seed);
        const VqClosureNeighbours closures(analyser);
        int named = 0, ties = 0;
        for (const double distance : {0.0, 100.0, 400.0}) {
            for (const VqPline* outline : outlines) {
                bool expectedPositive = false, positive = false;
                const VqPline* expected = nearestOfAll(analyser, *outline, distance, expectedPositive);
                const VqPline* found = closures.nearest(*outline, distance, positive);
                ASSERT_EQ(found, expected) << seed << " at " << distance;
                if (!expected)
                    continue;
                ++named;
                EXPECT_EQ(positive, expectedPositive);
                // Where a later closure is as near, the earlier one won.
                const auto area = outlinePolygon(*outline, outlineFactory());
                const double nearest = area->distance(outlinePolygon(*expected, outlineFactory()).get());
                for (int k = 0; k < vqClosureListCount; ++k)
                    for (const VqPline* p : (analyser.*vqResultLists[k].list).plines)
                        ties += p != expected && area->distance(outlinePolygon(*p, outlineFactory()).get()) == nearest;
            }
        }
        EXPECT_GT(named, 150) << seed;
        EXPECT_GT(ties, 10) << seed;
        for (VqPline* p : outlines)
            delete p;
    }
}

TEST(ClosureNeighbours, AskedFromSeveralThreadsAtOnceAnswersAsAskedOnOne)
{
    VqMicroStructure analyser;
    std::vector<VqPline*> outlines;
    closuresAndOutlines(analyser, outlines, 3);
    const VqClosureNeighbours closures(analyser);
    std::vector<const VqPline*> serial;
    for (const VqPline* outline : outlines) {
        bool positive = false;
        serial.push_back(closures.nearest(*outline, 50.0, positive));
    }
    const int poolSize = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(8);
    std::vector<std::vector<const VqPline*>> answers(8);
    QList<QFuture<void>> askers;
    // Qt's pool orders the hand-offs with locks the sanitizer does not see:
    // the test states them (token to the askers: the outlines; back: each
    // asker's answers).
    vq::handOff(&outlines);
    for (std::size_t t = 0; t < answers.size(); ++t)
        askers.append(QtConcurrent::run(QThreadPool::globalInstance(), [&, t] {
            vq::takeOver(&outlines);
            // Each asker goes through the outlines from a place of its own.
            std::vector<const VqPline*>& mine = answers[t];
            mine.assign(outlines.size(), nullptr);
            for (std::size_t k = 0; k < outlines.size(); ++k) {
                const std::size_t i = (k + t * 37) % outlines.size();
                bool positive = false;
                mine[i] = closures.nearest(*outlines[i], 50.0, positive);
            }
            vq::handOff(&mine);
        }));
    for (QFuture<void>& asker : askers)
        asker.waitForFinished();
    for (const std::vector<const VqPline*>& mine : answers)
        vq::takeOver(&mine);
    QThreadPool::globalInstance()->setMaxThreadCount(poolSize);
    for (const std::vector<const VqPline*>& mine : answers)
        EXPECT_EQ(mine, serial);
    EXPECT_GT(std::count(serial.begin(), serial.end(), nullptr), 0);
    EXPECT_LT(std::count(serial.begin(), serial.end(), nullptr), int(serial.size()) - 50);
    for (VqPline* p : outlines)
        delete p;
}

TEST(NestedOpposites, MatchesTheSearchOverEveryLargerClosure)
{
    // Domes and basins, so that nested closures of both classes abound.
    VqGrid grid;
    setSurface(grid, 0, 0, 20, 101, 101, [](double x, double y) {
        return 100 + 30 * std::sin(x / 170) * std::cos(y / 230) + 0.01 * x;
    });
    for (unsigned seed : {4u, 5u}) {
        Random uniform(seed);
        VqPlineList closures;
        for (int i = 0; i < 300; ++i) {
            const std::string level = std::to_string(int(uniform(70, 130)));
            VqPline* p = randomRing(uniform, 2000, level.c_str());
            p->calculateArea();
            closures.addPline(p);
        }

        // Each closure against every larger one, from the smallest of them.
        std::vector<VqPline*> byArea(closures.plines.begin(), closures.plines.end());
        std::stable_sort(byArea.begin(), byArea.end(),
                         [](VqPline* a, VqPline* b) { return a->getArea() > b->getArea(); });
        std::vector<std::string> expected;
        for (std::size_t i = 1; i < byArea.size(); ++i)
            for (std::size_t j = i; j-- > 0;) {
                if (!boxesOverlap(byArea[j]->calculateBox(), byArea[i]->calculateBox())
                    || !hasNodeInside(*byArea[j], *byArea[i]))
                    continue;
                if (isPositiveClosure(*byArea[j], grid) != isPositiveClosure(*byArea[i], grid))
                    expected.push_back(byArea[i]->getName() + std::string("@")
                                       + std::to_string(byArea[i]->calculateBox().xMin));
                break;
            }

        VqPlineList kept;
        takeOppositeNested(closures, grid, kept);
        std::vector<std::string> found;
        for (VqPline* p : kept.plines)
            found.push_back(p->getName() + std::string("@") + std::to_string(p->calculateBox().xMin));
        EXPECT_EQ(found, expected) << seed;
        EXPECT_GT(expected.size(), 10u) << seed;
    }
}

TEST(NoseJoins, BendsJustWithinTheDistanceJoinAndJustBeyondStayApart)
{
    // The gradient runs north-south; two triangles stacked down it, `gap`
    // apart.
    VqGrid grid;
    setSurface(grid, 0, 0, 25, 41, 41, [](double, double y) { return 2000 - y; });
    struct Case
    {
        const char* what;
        double gap;
        int outlines;
    };
    const Case cases[] = {
        {"exactly the distance apart", 300, 1},
        {"a hair beyond it", 300.001, 2},
    };
    for (const Case& c : cases) {
        VqPlineList outlines;
        // The lower one's apex faces the middle of the upper one's base.
        outlines.addPline(makePline({{300, 100}, {700, 100}, {500, 300}, {300, 100}}));
        const double y = 300 + c.gap;
        outlines.addPline(makePline({{400, y}, {600, y}, {500, y + 100}, {400, y}}));
        joinNoseBends(outlines, grid, 300.0, 10.0, 10000.0);
        EXPECT_EQ(outlines.getCount(), c.outlines) << c.what;
    }
}
