/*
 * Exercises the point array: positions along the path, access by index, growing and shrinking,
 * shared and deep copies, the two searches, the stream record and the exchange with polylines. The
 * helpers build arrays whose members all differ, so that a lost or swapped one shows up. Many
 * tests follow the valid flag, because copying or assigning a single point does not carry it over,
 * while copying an array and reading its record must. getDistance and calPointPos store their
 * results in the points' pos, which bs searches, so positions have to be in place before that
 * search.
 */
#include "geometry/VqPointAry.h"
#include "geometry/VqPlNode.h"
#include "polyline/VqPline.h"

#include "streamFixtures.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// The tests' window on the private searches.
struct VqPointAryAccess
{
    // Each function forwards to the private member of the same name. That takes friendship granted
    // to this struct by name, so it stays outside the unnamed namespace below and must keep its
    // name.
    static int bs(VqPointAry& self, double v, const VqPointAry& a) { return self.bs(v, a); }
    static int findIndex(VqPointAry& self, double x) { return self.findIndex(x); }
    static void sort(VqPointAry& self, const VqPointAry& a) { self.sort(a); }
};

namespace {
// The points keep the default pos of -1 until a test has the positions calculated.
VqPointAry arrayOf(std::initializer_list<std::pair<double, double>> pts)
{
    VqPointAry a;
    for (const auto& p : pts)
        a.append(p.first, p.second, 0.0);
    return a;
}

// A point with every member set.
VqPoint marked(int k)
{
    // No two members share a value, and none is the same for two values of k. The attribute bytes
    // run from 0 to 95 over k = 0 to 2, so a block taken from the wrong point is noticed.
    VqPoint p(k + 0.5, k + 1.5, k + 2.5);
    for (int i = 0; i < 32; ++i)
        p.attr[i] = char(k * 32 + i);
    p.value = 100.0 + k;
    p.pos = 200.0 + k;
    p.index1 = 300 + k;
    p.index2 = -400 - k;
    return p;
}

// Comparing member by member keeps the padding after the flag out of it and lets a failure name
// the member.
void expectSameMembers(const VqPoint& a, const VqPoint& b)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.valid, b.valid);
    EXPECT_EQ(std::memcmp(a.attr, b.attr, sizeof a.attr), 0);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(a.pos, b.pos);
    EXPECT_EQ(a.index1, b.index1);
    EXPECT_EQ(a.index2, b.index2);
}

// Three marked points, the middle one invalid, in storage of their own.
VqPointAry markedArray()
{
    VqPointAry a;
    for (int k = 0; k < 3; ++k)
        a.append(marked(k));
    // The flag is cleared on the stored point, since a point that is copy-constructed from an
    // invalid one comes out valid.
    a.getData()[1].valid = false;
    return a;
}
} // namespace

// ---- positions ----

TEST(PointArray, DistanceWalksThePositions)
{
    // The steps are 5, from (0, 0) to (3, 4), and 6, up to (3, 10), so the stored positions are 0,
    // 5 and 11.
    VqPointAry a = arrayOf({{0, 0}, {3, 4}, {3, 10}});
    EXPECT_EQ(a.getDistance(), 11.0);
    EXPECT_EQ(a[0].pos, 0.0);
    EXPECT_EQ(a[1].pos, 5.0);
    EXPECT_EQ(a[2].pos, 11.0);

    // With a single point there is no step to measure: the distance is 0 and pos is left at -1
    // instead of being set to 0.
    VqPointAry one = arrayOf({{3, 4}});
    EXPECT_EQ(one.getDistance(), 0.0);
    EXPECT_EQ(one[0].pos, -1.0);
    VqPointAry none;
    EXPECT_EQ(none.getDistance(), 0.0);
    none.calPointPos();
    EXPECT_EQ(none.count(), 0);
}

TEST(PointArray, DistanceKeepsAPositiveLastPosition)
{
    // The nodes lie 100 apart, but L arrives in the points as pos. Since the last pos is already
    // positive, getDistance returns that 7 without measuring.
    VqPlNode a(0, 0), b(100, 0);
    a.L = 0;
    b.L = 7;
    VqPointAry arr;
    arr.append(a);
    arr.append(b);
    EXPECT_EQ(arr.getDistance(), 7.0);
    EXPECT_EQ(arr[1].pos, 7.0);
}

// ---- access ----

TEST(PointArray, IndicesOutsideTheArray)
{
    VqPointAry a = arrayOf({{1, 1}, {2, 2}, {3, 3}});
    // An index outside the array yields a reference to a spare point, so writing through it does
    // not reach the array.
    VqPoint& spare = a[5];
    EXPECT_EQ(spare.pos, -1.0);
    EXPECT_EQ(spare.x, 0.0);
    spare.x = 42; // the next out-of-range access is a fresh default again
    EXPECT_EQ(a[-1].x, 0.0);
    const VqPointAry& c = a;
    EXPECT_EQ(c[3].index1, -1);
    // A negative index gives the last point and is not counted from the end, which would make -3
    // the first point with x = 1.
    EXPECT_EQ(a.getAt(-3).x, 3.0);
    EXPECT_EQ(a.getAt(1).x, 2.0);

    // setAt ignores an index outside the array. That includes the index equal to the count, so it
    // cannot be used to append.
    a.setAt(3, VqPoint(9, 9));
    a.setAt(-1, VqPoint(9, 9));
    ASSERT_EQ(a.count(), 3);
    EXPECT_EQ(a.at(2).x, 3.0);

    a.getData()[1].valid = false;
    a.setAt(1, VqPoint(8, 8));
    EXPECT_EQ(a.at(1).x, 8.0);
    EXPECT_FALSE(a.at(1).valid); // assignment keeps the slot's flag
}

TEST(PointArray, AppendingInsertingAndRemoving)
{
    VqPointAry a = arrayOf({{1, 0}, {2, 0}});
    // Source and target are the same array, so the copying has to stop at the old count of 2 and
    // must survive the storage moving as it grows.
    a.append(a);
    ASSERT_EQ(a.count(), 4);
    EXPECT_EQ(a.at(2).x, 1.0);
    EXPECT_EQ(a.at(3).x, 2.0);

    VqPlNode n(5, 6, 7);
    n.L = 3.5;
    a.append(n);
    EXPECT_EQ(a.at(4).pos, 3.5);
    EXPECT_EQ(a.at(4).z, 7.0);

    // The x values are 1, 2, 1, 2, 5 before this. The two insertions add -1 in front and 99 at the
    // end, as the count itself is a legal place to insert. Index 2 is then the first of the twos,
    // which goes.
    a.insertAt(0, VqPoint(-1, 0));
    a.insertAt(a.count(), VqPoint(99, 0));
    a.removeAt(2);
    std::vector<double> xs;
    for (int i = 0; i < a.count(); ++i)
        xs.push_back(a.at(i).x);
    EXPECT_EQ(xs, (std::vector<double>{-1, 1, 1, 2, 5, 99}));

    VqPointAry never;
    never.removeAt(0);
    EXPECT_EQ(never.count(), 0);

    a.clear();
    EXPECT_EQ(a.count(), 0);
}

TEST(PointArray, ResetCountKeepsTheFirstPoints)
{
    VqPointAry a = arrayOf({{1, 1}, {2, 2}});
    // Growing adds default points behind the existing ones; shrinking, as with createPoint(1)
    // below, keeps the first ones. A negative count empties the array.
    a.resetCount(5);
    ASSERT_EQ(a.count(), 5);
    EXPECT_EQ(a.at(1).x, 2.0);
    EXPECT_EQ(a.at(4).pos, -1.0);
    EXPECT_EQ(a.at(4).index2, -1);
    EXPECT_TRUE(a.at(4).valid);
    a.createPoint(1);
    ASSERT_EQ(a.count(), 1);
    EXPECT_EQ(a.at(0).x, 1.0);
    a.resetCount(-4);
    EXPECT_EQ(a.count(), 0);
}

// ---- copies ----

TEST(PointArray, CopyIsByteForByte)
{
    VqPointAry src = markedArray();
    src.flag = true;
    // The target is longer and all its points are valid. Assigning point by point would keep those
    // flags, so the invalid middle point shows that the array copies whole images. The array's own
    // flag is not copied.
    VqPointAry dst = arrayOf({{7, 7}, {8, 8}, {9, 9}, {10, 10}});
    dst = src;
    EXPECT_FALSE(dst.flag);
    ASSERT_EQ(dst.count(), 3);
    for (int k = 0; k < 3; ++k)
        expectSameMembers(dst.at(k), src.at(k));
    EXPECT_FALSE(dst.at(1).valid);

    VqPointAry again;
    again.copy(src);
    EXPECT_FALSE(again.at(1).valid);
    again.copy(again); // copying an array onto itself changes nothing
    ASSERT_EQ(again.count(), 3);
    EXPECT_FALSE(again.at(1).valid);
    expectSameMembers(again.at(2), src.at(2));
}

TEST(PointArray, CopyConstructionSharesUntilChanged)
{
    VqPointAry src = markedArray();
    src.flag = true;
    // Unlike assignment, copy construction takes over the array's own flag as well.
    VqPointAry shared(src);
    EXPECT_TRUE(shared.flag);
    // The casts select the const getData, because asking for writable data may end the sharing
    // that is being checked.
    EXPECT_EQ(static_cast<const VqPointAry&>(shared).getData(),
              static_cast<const VqPointAry&>(src).getData());
    shared.append(1, 1, 1);
    EXPECT_EQ(src.count(), 3);
    EXPECT_EQ(shared.count(), 4);
}

// ---- searches ----

TEST(PointArray, FindIndexBisectsAscendingX)
{
    VqPointAry a = arrayOf({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    // An exact hit gives its own index, and a value between two points gives the upper one: 0.2
    // gives 1 and 2.9 gives 3. Values outside the first and last x give -1.
    const std::vector<std::pair<double, int>> cases = {
        {1.5, 2}, {2, 2}, {3.5, -1}, {0, 0}, {3, 3}, {-0.5, -1}, {0.2, 1}, {2.9, 3}, {1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(VqPointAryAccess::findIndex(a, c.first), c.second) << c.first;

    VqPointAry two = arrayOf({{0, 0}, {10, 0}});
    EXPECT_EQ(VqPointAryAccess::findIndex(two, 4), 1);
    VqPointAry none;
    EXPECT_EQ(VqPointAryAccess::findIndex(none, 0), -1);
}

TEST(PointArray, BsFindsExactPositions)
{
    VqPointAry a = arrayOf({{0, 0}, {3, 4}, {3, 10}, {3, 11}});
    a.calPointPos(); // 0, 5, 11, 12
    // bs accepts only an exact position. 6 lies between the stored 5 and 11 and gives -1, where
    // findIndex would name a neighbour.
    EXPECT_EQ(VqPointAryAccess::bs(a, 5, a), 1);
    EXPECT_EQ(VqPointAryAccess::bs(a, 6, a), -1);
    EXPECT_EQ(VqPointAryAccess::bs(a, 0, a), 0);
    EXPECT_EQ(VqPointAryAccess::bs(a, 12, a), 3);
    EXPECT_EQ(VqPointAryAccess::bs(a, 13, a), -1);

    // The range is this array's; positions beyond the other's count read -1.
    VqPointAry shortOne = arrayOf({{0, 0}, {5, 0}});
    shortOne.calPointPos(); // 0, 5
    EXPECT_EQ(VqPointAryAccess::bs(a, 5, shortOne), -1); // last reads -1: 5 is past it
    EXPECT_EQ(VqPointAryAccess::bs(shortOne, 11, a), -1); // a holds 11 at 2, past the range
    EXPECT_EQ(VqPointAryAccess::bs(shortOne, 5, a), 1);
    // An empty array has no range to search, so the result is -1 although a holds position 0 at
    // its first index.
    VqPointAry none;
    EXPECT_EQ(VqPointAryAccess::bs(none, 0, a), -1);
}

TEST(PointArray, PlaceholdersKeepTheirResults)
{
    VqPointAry a = markedArray();
    const VqPoint c = a.getCenterPt();
    EXPECT_EQ(c.x, 0.0);
    EXPECT_EQ(c.pos, -1.0);
    EXPECT_EQ(c.index1, -1);
    EXPECT_EQ(a.getYAscX(1.0), 0.0);
    EXPECT_EQ(a.getYDescX(1.0), 0.0);
    // Neither call may change the points. The other array holds a single point at (9, 9), which
    // would show if sort took over its argument.
    a.calculateBox();
    VqPointAry other = arrayOf({{9, 9}});
    VqPointAryAccess::sort(a, other);
    ASSERT_EQ(a.count(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(a.at(k).x, k + 0.5);
    EXPECT_FALSE(a.at(1).valid);
}

// ---- stream record ----

TEST(PointArrayStream, EmptyArrayIsTheCountAlone)
{
    VqPointAry none;
    const QByteArray bytes = recordOf(none);
    EXPECT_EQ(bytes, QByteArray::fromHex("00000000"));

    // The target starts with two points, so a count of 0 has to empty it and not merely add
    // nothing.
    VqPointAry filled = arrayOf({{1, 1}, {2, 2}});
    QDataStream in(bytes);
    filled.read(in);
    EXPECT_EQ(filled.count(), 0);
}

TEST(PointArrayStream, ByteLayout)
{
    VqPointAry a = markedArray();
    const QByteArray big = recordOf(a);
    ASSERT_EQ(big.size(), 4 + 3 * 88);
    EXPECT_EQ(big.left(4), QByteArray::fromHex("00000003"));
    // Each point takes 88 bytes laid out as in memory, with the flag at 24 and the attributes at
    // 32. This differs from the 80-byte record of a single point, which has no flag and starts
    // with the attributes.
    const int p1 = 4 + 88; // the invalid middle point
    EXPECT_EQ(doubleAt(big, p1), 1.5);
    EXPECT_EQ(doubleAt(big, p1 + 8), 2.5);
    EXPECT_EQ(doubleAt(big, p1 + 16), 3.5);
    EXPECT_EQ(big.at(p1 + 24), 0);
    EXPECT_EQ(big.at(4 + 24), 1);
    EXPECT_EQ(big.mid(p1 + 32, 32), QByteArray(a.at(1).attr, 32));
    EXPECT_EQ(doubleAt(big, p1 + 64), 101.0);
    EXPECT_EQ(doubleAt(big, p1 + 72), 201.0);
    EXPECT_EQ(big.mid(p1 + 80, 8), QByteArray::fromHex("2d0100006ffeffff")); // 301, -401

    // Only the count follows the stream's byte order.
    const QByteArray little = recordOf(a, QDataStream::LittleEndian);
    EXPECT_EQ(little.left(4), QByteArray::fromHex("03000000"));
    EXPECT_EQ(little.mid(4), big.mid(4));
}

TEST(PointArrayStream, RoundTripKeepsEveryMemberAndFlag)
{
    VqPointAry src = markedArray();
    const QByteArray bytes = recordOf(src);

    // Into a larger array whose storage another array shares: the read must
    // neither disturb the sharer nor lose the flags.
    VqPointAry dst = arrayOf({{7, 7}, {8, 8}, {9, 9}, {10, 10}});
    const VqPointAry sharer(dst);
    QDataStream in(bytes);
    dst.read(in);
    EXPECT_EQ(in.status(), QDataStream::Ok);
    ASSERT_EQ(dst.count(), 3);
    for (int k = 0; k < 3; ++k)
        expectSameMembers(dst.at(k), src.at(k));
    EXPECT_FALSE(dst.at(1).valid);
    ASSERT_EQ(sharer.count(), 4);
    EXPECT_EQ(sharer.at(0).x, 7.0);

    // Into an empty array that grows.
    VqPointAry grown;
    QDataStream again(bytes);
    grown.read(again);
    ASSERT_EQ(grown.count(), 3);
    EXPECT_FALSE(grown.at(1).valid);
    expectSameMembers(grown.at(2), src.at(2));
}

// Any non-zero validity byte reads as valid and is written back as 1; a
// stored 0 or 1 comes back bit for bit.
TEST(PointArrayStream, ValidityByteIsReadAsAFlag)
{
    VqPointAry src = markedArray();
    // The flag byte follows three doubles, so it lies 24 bytes into each image, after the 4 bytes
    // of the count.
    const int flag0 = 4 + 24;
    const int flag1 = 4 + 88 + 24;
    // 0x80 and 0xff are negative where char is signed, so a test for greater than zero would miss
    // them. A bool must not hold a raw byte other than 0 or 1, so the reader has to turn the byte
    // into a proper flag.
    for (const char byte : {char(2), char(0x80), char(0xff), char(1)}) {
        QByteArray bytes = recordOf(src);
        bytes[flag0] = byte;
        VqPointAry dst;
        QDataStream in(bytes);
        dst.read(in);
        ASSERT_EQ(dst.count(), 3);
        EXPECT_TRUE(dst.at(0).isValid()) << int(byte);
        EXPECT_FALSE(dst.at(1).isValid());
        const QByteArray again = recordOf(dst);
        EXPECT_EQ(again.at(flag0), 1) << int(byte);
        EXPECT_EQ(again.at(flag1), 0);
        // With the flag byte put to 1 the records must match completely, which shows that nothing
        // else was altered on the way.
        bytes[flag0] = 1;
        EXPECT_EQ(again, bytes);
    }
}

TEST(PointArrayStream, ShortStreamLeavesWhatTheResizeLeft)
{
    VqPointAry src = markedArray();
    // The 20 bytes of the second image cover x, y and half of z. The target has two points for a
    // record of three, so its second slot mixes new bytes with old ones and its third is created
    // by the resize.
    const QByteArray bytes = recordOf(src).left(4 + 88 + 20); // one image and a bit

    VqPointAry dst = arrayOf({{7, 7}, {8, 8}});
    QDataStream in(bytes);
    dst.read(in);
    EXPECT_EQ(in.status(), QDataStream::ReadPastEnd);
    ASSERT_EQ(dst.count(), 3);
    expectSameMembers(dst.at(0), src.at(0));
    EXPECT_EQ(dst.at(1).x, 1.5); // the first 20 bytes of the second image
    EXPECT_EQ(dst.at(1).y, 2.5);
    EXPECT_EQ(dst.at(1).pos, -1.0); // the rest is still the former point's
    EXPECT_EQ(dst.at(2).x, 0.0);    // a default point where the array grew
    EXPECT_EQ(dst.at(2).pos, -1.0);

    VqPointAry untouched = arrayOf({{7, 7}});
    // Two bytes are too few for the 4-byte count.
    QDataStream nothing(QByteArray::fromHex("0000"));
    untouched.read(nothing);
    EXPECT_EQ(nothing.status(), QDataStream::ReadPastEnd);
    EXPECT_EQ(untouched.count(), 0); // no count: read as 0
}

TEST(PointArrayStream, CorruptCountsStayBounded)
{
    VqPointAry a = arrayOf({{1, 1}, {2, 2}});
    // These bytes are -1 as a signed count, which reads as an empty array.
    QDataStream negative(QByteArray::fromHex("ffffffff"));
    a.read(negative);
    EXPECT_EQ(a.count(), 0);

    // 2^31 - 1 points announced, one delivered: no 190 GB allocation.
    VqPointAry src = markedArray();
    QByteArray bytes = QByteArray::fromHex("7fffffff") + recordOf(src).mid(4, 88);
    VqPointAry huge;
    QDataStream in(bytes);
    huge.read(in);
    EXPECT_EQ(in.status(), QDataStream::ReadPastEnd);
    // The limits leave the size of a read block open: the delivered point must be kept, and the
    // array may grow only a little ahead of the data that arrives.
    EXPECT_GE(huge.count(), 1);
    EXPECT_LE(huge.count(), 10000);
    expectSameMembers(huge.at(0), src.at(0));
}

TEST(PointArrayStream, LargeRecordCrossesReadBlocks)
{
    VqPointAry src;
    for (int k = 0; k < 10000; ++k)
        src.append(k, -k, 0.5 * k);
    // Invalid points far inside the record and at its very end show that flags survive in later
    // blocks too.
    src.getData()[9999].valid = false;
    src.getData()[4096].valid = false;
    const QByteArray bytes = recordOf(src);
    VqPointAry dst;
    QDataStream in(bytes);
    dst.read(in);
    ASSERT_EQ(dst.count(), 10000);
    // This comparison takes in the padding bytes, so it holds only if whole images are carried
    // over.
    EXPECT_EQ(std::memcmp(dst.getData(), static_cast<const VqPointAry&>(src).getData(), 10000 * 88), 0);
    EXPECT_FALSE(dst.at(4096).valid);
}

// ---- conversions with polylines ----

TEST(PointArrayPline, PointArrayOfANodeRange)
{
    VqPline p;
    for (int i = 0; i < 5; ++i)
        p.addTailPt(i, 2 * i, 3 * i);
    // The lengths must be calculated first, because getPointAry hands each node's L on as the
    // point's pos.
    p.calculateLength();
    // Both ends of the range are included, so 1 to 3 gives three points. A range that runs
    // backwards gives an empty array.
    VqPointAry a = p.getPointAry(1, 3);
    ASSERT_EQ(a.count(), 3);
    EXPECT_EQ(a.at(0).x, 1.0);
    EXPECT_EQ(a.at(2).z, 9.0);
    EXPECT_EQ(a.at(1).pos, p[2].L);
    EXPECT_EQ(p.getPointAry(3, 1).count(), 0);
}

TEST(PointArrayPline, AddingPointArraysAtEitherEnd)
{
    VqPointAry a;
    for (int k = 0; k < 3; ++k)
        a.append(marked(k));

    VqPline p;
    p.addTailPt(50, 0, 0);
    p.addTailPt(60, 0, 0);
    // The array is taken from its last point to its first. Putting each one at the head restores
    // the original order, 0.5, 1.5, 2.5, while adding each one at the tail leaves it reversed.
    p.addHeadPtRev(a);
    p.addTailPtRev(a);
    std::vector<double> xs;
    for (int i = 0; i < p.getCount(); ++i)
        xs.push_back(p[i].x);
    EXPECT_EQ(xs, (std::vector<double>{0.5, 1.5, 2.5, 50, 60, 2.5, 1.5, 0.5}));
    EXPECT_EQ(p[0].L, 200.0); // the point's pos
    EXPECT_EQ(p[0].z, 2.5);
    EXPECT_EQ(p[7].L, 200.0);
    EXPECT_EQ(p[5].A, 0.0);
    EXPECT_EQ(p[5].L, 202.0);
}
