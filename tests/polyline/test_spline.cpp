/*
 * Checks createSpline, which replaces a polyline's nodes with points on a uniform cubic B-spline
 * steered by the source nodes. Each window of four control points yields nodesPerSpan + 1 points,
 * starting at t = 0 and leaving out t = 1, where the next window begins. Expected values come from
 * that blend worked by hand or from spanStart. The cases run from sources too short for a curve,
 * through the open and closed forms, to a ring of three nodes.
 */
#include "polyline/VqPline.h"

#include "polylineFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {
using XY = Points::value_type;

// A count mismatch ends this helper before the loop can index past want; the calling test still
// runs on.
void expectNear(const VqPline& p, const Points& want)
{
    ASSERT_EQ(p.getCount(), int(want.size()));
    for (int i = 0; i < p.getCount(); ++i) {
        EXPECT_NEAR(p[i].x, want[i].first, 1e-12) << i;
        EXPECT_NEAR(p[i].y, want[i].second, 1e-12) << i;
    }
}

// The curve's point at t = 0 of the window q0..q3: (q0 + 4 q1 + q2) / 6,
// summed in the spline's own order.
XY spanStart(const VqPlNode& q0, const VqPlNode& q1, const VqPlNode& q2)
{
    // The fourth control point has weight 0 at t = 0, so it is no parameter. Regrouping the sum
    // could change the last bit and break the exact comparisons made with it.
    return {(4 * q1.x + q0.x + q2.x) / 6, (4 * q1.y + q0.y + q2.y) / 6};
}
} // namespace

TEST(Spline, ShortSourcesAreCopiedNodeForNode)
{
    for (int n = 0; n <= 2; ++n) {
        VqPline src;
        for (int i = 0; i < n; ++i) {
            VqPlNode node(i, 2 * i, 3 * i);
            node.L = 10 + i;
            node.A = 20 + i;
            src.addTailPt(node);
        }
        // The target starts with three nodes, more than any source here, so a leftover node would
        // show in the count, also for n = 0.
        VqPline out = plineOf({{9, 9}, {8, 8}, {7, 7}}, 4.0);
        out.setName("kept");
        out.createSpline(src, 3, true);
        ASSERT_EQ(out.getCount(), n);
        for (int i = 0; i < n; ++i) {
            // A computed spline point would have z = 0; the source's z, L and A show that whole
            // nodes were copied.
            EXPECT_EQ(out[i].z, 3.0 * i);
            EXPECT_EQ(out[i].L, 10.0 + i);
            EXPECT_EQ(out[i].A, 20.0 + i);
        }
        EXPECT_STREQ(out.getName(), "kept");
    }
}

TEST(Spline, OpenFormStartsOnTheHeadAndStopsShortOfTheTail)
{
    const VqPline src = plineOf({{0, 0}, {1, 0}, {2, 0}}, 4.0);
    VqPline out;
    out.createSpline(src, 0, false);
    // The ends count three times as control points: windows start at (0,0,0), (0,0,1), (0,1,2) and
    // (1,2,2), the last giving (1 + 4 * 2 + 2) / 6 = 11/6. The tail itself would be t = 1 of that
    // window.
    expectNear(out, {{0, 0}, {1.0 / 6, 0}, {1, 0}, {11.0 / 6, 0}});
    EXPECT_EQ(out[0].x, 0.0);

    out.createSpline(src, 1, false);
    ASSERT_EQ(out.getCount(), 8);
    // At t = 0.5 in the first window only the fourth control point is not 0: 0.5³ / 6 = 1/48.
    EXPECT_NEAR(out[1].x, 1.0 / 48, 1e-15);
    EXPECT_EQ(out[1].y, 0.0);
}

TEST(Spline, ClosedSquare)
{
    const VqPline square = plineOf({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, 4.0);
    VqPline out;
    out.createSpline(square, 0, false); // ends equal: closed form
    // The first window starts at P0, P1, P2, so the curve begins near the second corner: x = (0 +
    // 4 + 1) / 6.
    expectNear(out, {{5.0 / 6, 1.0 / 6}, {5.0 / 6, 5.0 / 6}, {1.0 / 6, 5.0 / 6}, {1.0 / 6, 1.0 / 6},
                     {5.0 / 6, 1.0 / 6}});
    EXPECT_EQ(out[4].x, out[0].x);
    EXPECT_EQ(out[4].y, out[0].y);
}

TEST(Spline, OutputSizes)
{
    struct Case {
        const char* what;
        VqPline src;
        bool closed;
        int nodesPerSpan;
        int count;
    };
    const VqPline open5 = plineOf({{0, 0}, {1, 2}, {3, 1}, {4, 4}, {6, 0}}, 4.0);
    // Ends 1e-5 apart are equal under the node comparison.
    const VqPline ring5 = plineOf({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0.00001, 0}}, 4.0);
    const std::vector<Case> cases = {
        {"open", open5, false, 3, (5 + 1) * 4},
        {"forced closed", open5, true, 3, 5 * 4 + 1},
        {"closed ring", ring5, false, 3, 4 * 4 + 1},
        {"closed ring, forced", ring5, true, 2, 4 * 3 + 1},
        {"no points per span", open5, true, -1, 0},
        {"no points per span, open", open5, false, -1, 0},
    };
    for (const Case& c : cases) {
        VqPline out;
        out.createSpline(c.src, c.nodesPerSpan, c.closed);
        EXPECT_EQ(out.getCount(), c.count) << c.what;
    }
}

TEST(Spline, EmittedNodesCarryOnlyXAndY)
{
    VqPline src = plineOf({{0, 0}, {1, 2}, {3, 1}, {4, 4}}, 4.0);
    src.calculateLength();
    src.calculateAngle();
    VqPline out;
    out.createSpline(src, 2, false);
    ASSERT_GT(out.getCount(), 0);
    for (int i = 0; i < out.getCount(); ++i) {
        EXPECT_EQ(out[i].z, 0.0);
        EXPECT_EQ(out[i].L, -1.0);
        EXPECT_EQ(out[i].A, 0.0);
    }
    EXPECT_EQ(out.length, 0.0);
}

TEST(Spline, ThreeNodeClosedFormWrapsToTheStart)
{
    // Storage of exactly three nodes, so a read past them is a heap overflow.
    auto exactly = [](std::initializer_list<XY> pts) {
        QVector<VqPlNode> v(int(pts.size()));
        int i = 0;
        for (const XY& q : pts)
            v[i++] = VqPlNode(q.first, q.second);
        return VqPline(v);
    };
    // Forced closed: control P0 P1 P2 P0 P1 P2 P0, every window round the ring.
    const VqPline tri = exactly({{0, 0}, {6, 0}, {0, 6}});
    // Spare capacity would let a read past the third node go unnoticed.
    ASSERT_EQ(tri.nodeAry.capacity(), 3);
    VqPline out;
    out.createSpline(tri, 2, true);
    ASSERT_EQ(out.getCount(), 3 * 3 + 1);
    const VqPlNode &p0 = tri[0], &p1 = tri[1], &p2 = tri[2];
    const Points starts = {spanStart(p0, p1, p2), spanStart(p1, p2, p0), spanStart(p2, p0, p1),
                                    spanStart(p0, p1, p2)};
    for (int w = 0; w < 4; ++w) {
        EXPECT_EQ(out[3 * w].x, starts[w].first) << w;
        EXPECT_EQ(out[3 * w].y, starts[w].second) << w;
    }

    // Ends equal: control P0 P1 P0 P1 P0 P0 (the third source node is the head).
    const VqPline back = exactly({{0, 0}, {6, 0}, {0, 0}});
    out.createSpline(back, 2, false);
    ASSERT_EQ(out.getCount(), 2 * 3 + 1);
    // (6 + 4 * 0 + 6) / 6 = 2, while out[0] and out[6] lie at 4.
    EXPECT_EQ(out[3].x, spanStart(back[1], back[0], back[1]).first);
    EXPECT_EQ(out[6].x, out[0].x);
    EXPECT_EQ(out[6].y, out[0].y);
    for (int i = 0; i < out.getCount(); ++i) {
        EXPECT_TRUE(std::isfinite(out[i].x) && std::isfinite(out[i].y)) << i;
        // The blend weights are non-negative and sum to 1, so no point can leave the range of the
        // control points.
        EXPECT_GE(out[i].x, 0.0);
        EXPECT_LE(out[i].x, 6.0);
    }
}
