/*
 * Tests the geometry that carries the end of a line to a fault and then follows the fault between
 * two points. The first tests cover the meeting of two segments and of a line's end segment with a
 * whole fault; the later ones cover finding the segment a point lies on and cutting out the run of
 * fault between two such points. Each test builds its own small lines, so none depends on another
 * having run.
 */
#include "analysis/stages/faultClosures.h"
#include "geometry/VqPlNode.h"
#include "geometry/VqPoint.h"
#include "polyline/VqPline.h"

#include "polylineFixtures.h"

#include <gtest/gtest.h>

TEST(IntersectSegments, Cases)
{
    struct Case {
        const char* what;
        double x1, y1, x2, y2, x3, y3, x4, y4;
        // When set, segment 1 counts as its endless line while segment 2 keeps its ends:
        // (0,0)-(1,1) then meets (0,10)-(10,0) at (5,5), but not (0,10)-(4,6), which stops at x =
        // 4. Parallel segments, and vertical ones apart on the same line, still give 0.
        bool extend;
        // 0 means no meeting and leaves segment 2 as it was. 1 means one point, written over x3,
        // y3 while x4, y4 stay. 2 means an overlap whose ends replace both points: 0..10 against
        // 5..20 gives 5 and 10, whichever way segment 2 was given.
        int result;
        double ox3, oy3, ox4, oy4; // the four values afterwards
    } cases[] = {
        {"collinear overlap", 0, 0, 10, 0, 5, 0, 20, 0, false, 2, 5, 0, 10, 0},
        {"collinear overlap, segment 2 given right to left", 0, 0, 10, 0, 20, 0, 5, 0, false, 2, 5, 0, 10, 0},
        {"collinear, touching ends", 0, 0, 10, 0, 10, 0, 20, 0, false, 1, 10, 0, 20, 0},
        {"parallel lines", 0, 0, 2, 2, 1, 0, 3, 2, false, 0, 1, 0, 3, 2},
        {"parallel lines, extended", 0, 0, 2, 2, 1, 0, 3, 2, true, 0, 1, 0, 3, 2},
        {"crossing", 0, 0, 10, 10, 0, 10, 10, 0, false, 1, 5, 5, 10, 0},
        {"short of the crossing", 0, 0, 1, 1, 0, 10, 10, 0, false, 0, 0, 10, 10, 0},
        {"short of the crossing, extended", 0, 0, 1, 1, 0, 10, 10, 0, true, 1, 5, 5, 10, 0},
        {"extended line beyond segment 2", 0, 0, 1, 1, 0, 10, 4, 6, true, 0, 0, 10, 4, 6},
        {"segment 2 vertical, short", 0, 0, 10, 0, 20, -5, 20, 5, false, 0, 20, -5, 20, 5},
        {"segment 2 vertical, extended", 0, 0, 10, 0, 20, -5, 20, 5, true, 1, 20, 0, 20, 5},
        {"segment 2 vertical, missed in y", 0, 0, 10, 0, 20, 1, 20, 5, true, 0, 20, 1, 20, 5},
        {"segment 1 vertical", 5, -10, 5, 10, 0, 0, 10, 10, false, 1, 5, 5, 10, 10},
        {"segment 1 vertical, short", 5, -10, 5, 1, 0, 0, 10, 10, false, 0, 0, 0, 10, 10},
        {"segment 1 vertical, short, extended", 5, -10, 5, 1, 0, 0, 10, 10, true, 1, 5, 5, 10, 10},
        {"segment 1 vertical beside segment 2", 15, 0, 15, 10, 0, 0, 10, 10, true, 0, 0, 0, 10, 10},
        {"both vertical, overlap", 0, 0, 0, 10, 0, 5, 0, 20, false, 2, 0, 5, 0, 10},
        {"both vertical, segment 2 above", 0, 0, 0, 10, 0, 10, 0, 20, false, 1, 0, 10, 0, 20},
        {"both vertical, segment 2 below", 0, 10, 0, 20, 0, 0, 0, 10, false, 1, 0, 10, 0, 10},
        {"both vertical, apart in x", 0, 0, 0, 10, 1, 0, 1, 10, false, 0, 1, 0, 1, 10},
        {"both vertical, apart in y", 0, 0, 0, 10, 0, 11, 0, 20, true, 0, 0, 11, 0, 20},
    };
    for (const Case& c : cases) {
        // Segment 2 is both input and output of the call, so it works on copies and the table row
        // stays intact.
        double x3 = c.x3, y3 = c.y3, x4 = c.x4, y4 = c.y4;
        EXPECT_EQ(intersectSegments(c.x1, c.y1, c.x2, c.y2, x3, y3, x4, y4, c.extend), c.result) << c.what;
        EXPECT_DOUBLE_EQ(x3, c.ox3) << c.what;
        EXPECT_DOUBLE_EQ(y3, c.oy3) << c.what;
        EXPECT_DOUBLE_EQ(x4, c.ox4) << c.what;
        EXPECT_DOUBLE_EQ(y4, c.oy4) << c.what;
    }
}

TEST(EndSegmentHit, ProlongedEndMeetsFault)
{
    struct Case {
        const char* what;
        // The line runs from neighbour through end and onwards. With two crossings the one nearer
        // the end wins, not the first along the fault: the zigzag is crossed at x = 35 and then at
        // x = 25, and 25 is expected.
        VqPlNode neighbour, end;
        VqPline fault;
        bool result;
        double hx, hy;
    } cases[] = {
        {"vertical fault segment", {0, 0}, {10, 0}, plineOf({{20, -5}, {20, 5}}), true, 20, 0},
        {"slanted fault segment", {0, 0}, {10, 0}, plineOf({{15, -5}, {25, 5}}), true, 20, 0},
        {"nearest of two fault segments", {0, 0}, {10, 0}, plineOf({{40, -5}, {30, 5}, {20, -5}}), true, 25, 0},
        {"end on the fault", {0, 0}, {10, 0.005}, plineOf({{10, -5}, {10, 5}}), true, 10, 0.005},
        {"crossing before the end", {0, 0}, {10, 0}, plineOf({{5, -5}, {5, 5}}), true, 5, 0},
    };
    for (const Case& c : cases) {
        // Starting from 99 proves that a hit also resets z and L to 0.
        VqPlNode hit(99, 99, 99);
        EXPECT_EQ(endSegmentHit(c.neighbour, c.end, c.fault, hit, true), c.result) << c.what;
        EXPECT_DOUBLE_EQ(hit.x, c.hx) << c.what;
        EXPECT_DOUBLE_EQ(hit.y, c.hy) << c.what;
        EXPECT_EQ(hit.z, 0) << c.what;
        EXPECT_EQ(hit.L, 0) << c.what;
    }
}

TEST(EndSegmentHit, Rejections)
{
    const VqPline fault = plineOf({{20, -5}, {20, 5}});
    VqPlNode hit(99, 99, 99);
    // The prolonged line meets the fault on the neighbour's side: no hit at all.
    EXPECT_FALSE(endSegmentHit(VqPlNode(10, 0), VqPlNode(0, 0), fault, hit, true));
    EXPECT_EQ(hit.x, 99);
    // Without extension the end segment stops short of the fault.
    EXPECT_FALSE(endSegmentHit(VqPlNode(0, 0), VqPlNode(10, 0), fault, hit, false));
    // A fault of one node gives no hit.
    EXPECT_FALSE(endSegmentHit(VqPlNode(0, 0), VqPlNode(10, 0), plineOf({{20, 0}}), hit, true));
    EXPECT_EQ(hit.x, 99);

    // An end a little past the fault's last node lies on it within the detour
    // tolerance, yet fails the final check; the hit keeps the point.
    const VqPline horizontal = plineOf({{0, 0}, {10, 0}});
    // Going through (10.004, 0) makes the fault 10.004 + 0.004 = 10.008 long instead of 10, a
    // detour of 0.008. Since hit is written here although the result is false, callers must go by
    // the result, not by whether hit changed.
    EXPECT_FALSE(endSegmentHit(VqPlNode(10.004, 10), VqPlNode(10.004, 0), horizontal, hit, true));
    EXPECT_DOUBLE_EQ(hit.x, 10.004);
    EXPECT_DOUBLE_EQ(hit.y, 0);
}

TEST(SegmentIndexOf, FirstSegmentWithinTolerance)
{
    const VqPline line = plineOf({{0, 0}, {10, 0}, {10, 10}});
    // Segments are numbered from 1, segment i running from node i - 1 to node i; -1 means that no
    // segment holds the point.
    EXPECT_EQ(segmentIndexOf(VqPoint(5, 0), line), 1);
    EXPECT_EQ(segmentIndexOf(VqPoint(10, 0), line), 1); // shared node: lower segment
    EXPECT_EQ(segmentIndexOf(VqPoint(10, 5), line), 2);
    EXPECT_EQ(segmentIndexOf(VqPoint(10.0001, 5), line), 2);
    EXPECT_EQ(segmentIndexOf(VqPoint(5, 5), line), -1);
    EXPECT_EQ(segmentIndexOf(VqPoint(0, 0), plineOf({{0, 0}})), -1);
}

TEST(FaultPath, OpenFaultDirectRunBothWays)
{
    VqPline fault = plineOf({{0, 0}, {10, 0}, {20, 0}, {30, 0}});
    fault.calculateLength();
    const VqPline forward = faultPath(VqPoint(5, 0), VqPoint(25, 0), fault);
    EXPECT_EQ(pointsOf(forward), Points({{5, 0}, {10, 0}, {20, 0}, {25, 0}}));
    EXPECT_STREQ(forward.getName(), "");
    // Fault nodes are copied with their stored L.
    EXPECT_EQ(forward.getAtPt(1).L, 10);
    EXPECT_EQ(forward.getAtPt(2).L, 20);
    // The path runs from the first point to the second, so swapping them reverses the nodes.
    EXPECT_EQ(pointsOf(faultPath(VqPoint(25, 0), VqPoint(5, 0), fault)),
              Points({{25, 0}, {20, 0}, {10, 0}, {5, 0}}));
}

TEST(FaultPath, ClosedFaultTakesTheShorterWayAround)
{
    const VqPline square = plineOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    // Direct run of length 30 against the wrap through the fault's ends, length 10.
    EXPECT_EQ(pointsOf(faultPath(VqPoint(5, 0), VqPoint(0, 5), square)),
              Points({{5, 0}, {0, 0}, {0, 0}, {0, 5}}));
    EXPECT_EQ(pointsOf(faultPath(VqPoint(0, 5), VqPoint(5, 0), square)),
              Points({{0, 5}, {0, 0}, {0, 0}, {5, 0}}));
    // Equal lengths (20 both ways): the direct run.
    EXPECT_EQ(pointsOf(faultPath(VqPoint(5, 0), VqPoint(5, 10), square)),
              Points({{5, 0}, {10, 0}, {10, 10}, {5, 10}}));
}

TEST(FaultPath, NoPath)
{
    const VqPline fault = plineOf({{0, 0}, {10, 0}, {20, 0}, {30, 0}});
    // An empty polyline is the sign of no path. Two points on the same segment get one too,
    // although both lie on the fault.
    EXPECT_EQ(faultPath(VqPoint(2, 0), VqPoint(8, 0), fault).getCount(), 0); // one segment
    EXPECT_EQ(faultPath(VqPoint(5, 1), VqPoint(25, 0), fault).getCount(), 0); // head off the fault
    EXPECT_EQ(faultPath(VqPoint(5, 0), VqPoint(25, 0), plineOf({{0, 0}})).getCount(), 0);
}
