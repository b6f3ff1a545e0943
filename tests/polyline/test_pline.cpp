/*
 * Pins down what VqPline guarantees about its nodes, its 64-byte name field and its cached length,
 * area and box. Small helpers build polylines whose nodes can be told apart by x, and the tests
 * then compare the order and fields left by copying, adding, removing, replacing and converting.
 * One distinction runs through them: a whole copy keeps a node's valid flag, while a node added or
 * extracted singly comes out valid. Edits leave the cached values as they were, so a caller who
 * needs fresh ones has to calculate them again.
 */
#include "polyline/VqPline.h"

#include <QPoint>
#include <QPolygonF>
#include <QVector>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// Ties y and z to x, so a node that has moved can still be checked from its x: x = 3 gives y = 30
// and z = 3.5.
VqPline plineOf(std::initializer_list<double> xs)
{
    VqPline p;
    for (double x : xs)
        p.addTailPt(x, 10.0 * x, x + 0.5);
    return p;
}

std::vector<double> xsOf(const VqPline& p)
{
    std::vector<double> out;
    for (int i = 0; i < p.getCount(); ++i)
        out.push_back(p[i].x);
    return out;
}

// Nodes with every field set, one of them invalid: what a whole copy must keep.
QVector<VqPlNode> markedNodes()
{
    // The fields of a node differ from one another wherever possible, so a lost or swapped one
    // shows: node 1 is (1, 2, 3) with L 11, A 21 and valid false.
    QVector<VqPlNode> v(3);
    for (int i = 0; i < 3; ++i) {
        v[i].x = i;
        v[i].y = 2 * i;
        v[i].z = 3 * i;
        v[i].L = 10 + i;
        v[i].A = 20 + i;
    }
    v[1].valid = false;
    return v;
}

void expectSameNode(const VqPlNode& a, const VqPlNode& b)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.valid, b.valid);
    EXPECT_EQ(a.L, b.L);
    EXPECT_EQ(a.A, b.A);
}

// Looks at the raw bytes, since getName() stops at the first zero and would hide leftovers behind
// it. `from` skips the text itself: 4 for a name such as "12.5".
bool nameFieldIsZero(const VqPline& p, int from = 0)
{
    for (int i = from; i < 64; ++i)
        if (p.name[i] != 0)
            return false;
    return true;
}
} // namespace

TEST(PlineConstruction, DefaultIsEmptyAndUnset)
{
    const VqPline p;
    EXPECT_TRUE(nameFieldIsZero(p));
    EXPECT_EQ(p.getCount(), 0);
    EXPECT_TRUE(p.isEmpty());
    EXPECT_EQ(p.length, 0.0);
    EXPECT_EQ(p.area, 0.0);
    EXPECT_TRUE(p.box.isNull());
    EXPECT_STREQ(p.getName(), "");
}

TEST(PlineConstruction, FromVectorNeedsTwoNodesAndCopiesWhole)
{
    const QVector<VqPlNode> nodes = markedNodes();
    // One node makes no line for this constructor, so it is dropped and the polyline starts empty.
    EXPECT_EQ(VqPline(nodes.mid(0, 1)).getCount(), 0);
    EXPECT_EQ(VqPline(QVector<VqPlNode>()).getCount(), 0);

    const VqPline p(nodes);
    ASSERT_EQ(p.getCount(), 3);
    for (int i = 0; i < 3; ++i)
        expectSameNode(p[i], nodes[i]);
    EXPECT_FALSE(p[1].valid);
    EXPECT_TRUE(nameFieldIsZero(p));
}

TEST(PlineConstruction, FromPolygon)
{
    // The constructor drops a lone point, whereas setNodeAry() below stores it; isEmpty() is
    // therefore not the same test as getCount() == 0.
    EXPECT_EQ(VqPline(poly({QPointF(1, 2)})).getCount(), 0);
    VqPline one;
    one.setNodeAry(poly({QPointF(1, 2)}));
    EXPECT_EQ(one.getCount(), 1);
    EXPECT_TRUE(one.isEmpty()); // a single node counts as empty

    const VqPline p(poly({QPointF(1, 2), QPointF(3, 4), QPointF(5, 6)}));
    ASSERT_EQ(p.getCount(), 3);
    EXPECT_FALSE(p.isEmpty());
    EXPECT_EQ(p[2].x, 5);
    EXPECT_EQ(p[2].y, 6);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p[i].z, 0.0);
        EXPECT_EQ(p[i].L, 0.0);
        EXPECT_EQ(p[i].A, 0.0);
    }
}

TEST(PlineCopying, CopyConstructionSharesUntilModified)
{
    VqPline src = plineOf({1, 2, 3});
    std::memcpy(src.name, "abc\0tail", 8); // bytes after the zero travel too
    src.length = 5;
    src.area = 6;
    src.calculateBox();

    VqPline copy(src);
    // Equal addresses mean that both objects share one node buffer; getData() reads it without
    // detaching.
    EXPECT_EQ(copy.getData(), src.getData());
    EXPECT_EQ(std::memcmp(copy.name, src.name, 64), 0);
    EXPECT_EQ(copy.length, 5);
    EXPECT_EQ(copy.area, 6);
    EXPECT_EQ(copy.box.xMax, 3);

    // Writing through the non-const operator[] detaches the copy first, which is why the source
    // still has x = 1 afterwards.
    copy[0].x = 99;
    EXPECT_NE(copy.getData(), src.getData());
    EXPECT_EQ(src[0].x, 1);

    VqPline assigned;
    assigned = src;
    EXPECT_EQ(assigned.getData(), src.getData());
    EXPECT_EQ(std::memcmp(assigned.name, src.name, 64), 0);
    EXPECT_EQ(assigned.box.yMax, 30);
    // Going through a reference makes this a self-assignment, which must not release the nodes
    // before they are read.
    VqPline& self = assigned;
    assigned = self;
    EXPECT_EQ(xsOf(assigned), xsOf(src));
}

TEST(PlineCopying, CloneKeepsNodesWholeAndStartsUnset)
{
    VqPline src(markedNodes());
    // Nine bytes: four of text, the zero and four of junk. Unlike copy construction, clone() takes
    // the text only, so the clone's field is zero from index 4 on.
    std::memcpy(src.name, "12.5\0junk", 9);
    src.calculateLength();
    src.calculateBox();
    // Set after the calculations have worked on the nodes, so that the clone surely has an invalid
    // node to preserve.
    src[1].valid = false;

    // clone() hands over a heap object that the caller must delete.
    std::unique_ptr<VqPline> c(src.clone());
    EXPECT_STREQ(c->getName(), "12.5");
    EXPECT_TRUE(nameFieldIsZero(*c, 4));
    EXPECT_EQ(c->length, 0.0);
    EXPECT_EQ(c->area, 0.0);
    EXPECT_TRUE(c->getBox().isNull());
    EXPECT_EQ(c->getBox().xMax, 0.0);
    ASSERT_EQ(c->getCount(), 3);
    for (int i = 0; i < 3; ++i)
        expectSameNode((*c)[i], src[i]);

    // The clone owns its records: an edit does not rebuild (and revalidate) them.
    (*c)[0].x = 42;
    EXPECT_FALSE((*c)[1].valid);
    EXPECT_EQ((*c)[1].A, 21);
    EXPECT_EQ(src[0].x, 0);
}

TEST(PlineCopying, CloneOfAFullNameStaysTerminated)
{
    VqPline src;
    // Fills all 64 bytes and leaves no terminator, so src.getName() must not be read as a string
    // here. The clone takes 63 characters and keeps its last byte zero.
    std::memset(src.name, 'n', 64); // a host may fill the field directly
    std::unique_ptr<VqPline> c(src.clone());
    EXPECT_EQ(std::strlen(c->getName()), 63u);
}

TEST(PlineCopying, CopyPtAndCopy)
{
    VqPline src(markedNodes());
    std::memcpy(src.name, "xy\0z", 4);
    src.length = 1;
    src.area = 2;

    VqPline dst = plineOf({7, 8});
    dst.setName("longer name");
    dst.length = 50;
    dst.area = 60;
    // Takes over the nodes and the whole name field, bytes behind the zero included, but leaves
    // length and area alone: they still read 50 and 60 and no longer describe the new nodes.
    dst.copyPt(src);
    EXPECT_EQ(std::memcmp(dst.name, src.name, 64), 0);
    EXPECT_EQ(dst.length, 50);
    EXPECT_EQ(dst.area, 60);
    for (int i = 0; i < 3; ++i)
        expectSameNode(dst[i], src[i]);

    VqPline vec = plineOf({7, 8});
    vec.setName("kept");
    // The overload taking a vector has no name to copy, so the old one stays.
    vec.copyPt(markedNodes());
    EXPECT_STREQ(vec.getName(), "kept");
    EXPECT_FALSE(vec[1].valid);
    EXPECT_EQ(vec[2].A, 22);

    VqPline full;
    full.area = 9;
    // Unlike copyPt(), copy() also calculates the lengths. With y = 10x, one unit of x is sqrt(1 +
    // 100) long, so x = 0, 3, 4 gives L = 3 * sqrt(101) at node 1 and a total of 4 * sqrt(101).
    // The area is not touched.
    full.copy(plineOf({0, 3, 4}));
    EXPECT_NEAR(full.length, 4.0 * std::sqrt(101.0), 1e-12);
    EXPECT_NEAR(full[1].L, 3.0 * std::sqrt(101.0), 1e-12);
    EXPECT_EQ(full.area, 9);

    VqPline self(markedNodes());
    self.setName("me");
    // Source and target are the same object, so nothing may be cleared before it has been read.
    self.copyPt(self);
    EXPECT_STREQ(self.getName(), "me");
    ASSERT_EQ(self.getCount(), 3);
    for (int i = 0; i < 3; ++i)
        expectSameNode(self[i], markedNodes()[i]);
}

TEST(PlineName, OverwritesWithoutClearing)
{
    VqPline p;
    p.setName("12");
    EXPECT_STREQ(p.getName(), "12");
    VqPline q;
    q.setName("1250");
    // setName() writes the characters without a terminator, so "12" replaces the first two bytes
    // of "1250" and the old "50" remains. A shorter name reads correctly only in a field that was
    // zeroed beforehand; empty and null texts write nothing.
    q.setName("12");
    EXPECT_STREQ(q.getName(), "1250");
    q.setName("");
    EXPECT_STREQ(q.getName(), "1250");
    q.setName(nullptr);
    EXPECT_STREQ(q.getName(), "1250");
}

TEST(PlineName, TextFromTheFieldItself)
{
    // Renaming from the polyline's own name, such as dropping a prefix.
    VqPline p;
    p.setName("cp12.5");
    // Source and target overlap inside one field. The four characters "12.5" land on "cp12", and
    // the old ".5" behind them stays.
    p.setName(p.getName() + 2);
    EXPECT_STREQ(p.getName(), "12.5.5"); // the field is not cleared first
    p.setName(p.getName());
    EXPECT_STREQ(p.getName(), "12.5.5");
}

TEST(PlineName, LongTextIsCutToTheField)
{
    // The field holds 63 characters and a final zero, so 63 fits whole while 64 and 200 are both
    // cut to 63.
    struct Case { size_t length; size_t stored; } cases[] = {{62, 62}, {63, 63}, {64, 63}, {200, 63}};
    for (const Case& c : cases) {
        struct Guarded { VqPline p; char after[16]; } g{};
        const std::string text(c.length, 'a');
        g.p.setName(text.c_str());
        EXPECT_EQ(std::strlen(g.p.getName()), c.stored) << c.length;
        EXPECT_EQ(std::string(g.p.getName()), text.substr(0, c.stored));
    }
}

TEST(PlineAccess, HeadTailAndDirectVector)
{
    VqPline p = plineOf({1, 2, 3});
    EXPECT_EQ(p.getHeadPt().x, 1);
    EXPECT_EQ(p.getTailPt().x, 3);
    // The const reference selects the const overloads of the accessors, which are checked
    // separately from the writable ones.
    const VqPline& cp = p;
    EXPECT_EQ(cp.getHeadPt().y, 10);
    EXPECT_EQ(cp.getTailPt().z, 3.5);
    EXPECT_EQ(cp.getAtPt(1).x, 2);
    EXPECT_EQ(cp.getData()[2].x, 3);
    // getNodeAry() returns the polyline's own vector by reference, so changes to it change the
    // polyline directly.
    p.getNodeAry().append(VqPlNode(4, 4));
    EXPECT_EQ(p.getCount(), 4);
    p.getTailPt().x = 5;
    EXPECT_EQ(p[3].x, 5);
}

TEST(PlineAdding, PolylineFormsOrderTheirNodes)
{
    const VqPline other = plineOf({100, 101, 102});
    // The member pointer picks the overload that takes a polyline. addHeadPt() acts as if each
    // node were put in front in turn, so 100, 101, 102 arrive as 102, 101, 100; addHeadPtRev()
    // keeps the source order. At the tail it is the plain form that keeps the order.
    struct Case {
        const char* name;
        void (VqPline::*add)(const VqPline&);
        std::vector<double> expected;
    } cases[] = {
        {"addHeadPt", &VqPline::addHeadPt, {102, 101, 100, 1, 2}},
        {"addHeadPtRev", &VqPline::addHeadPtRev, {100, 101, 102, 1, 2}},
        {"addTailPt", &VqPline::addTailPt, {1, 2, 100, 101, 102}},
        {"addTailPtRev", &VqPline::addTailPtRev, {1, 2, 102, 101, 100}},
    };
    for (const Case& c : cases) {
        VqPline p = plineOf({1, 2});
        (p.*c.add)(other);
        EXPECT_EQ(xsOf(p), c.expected) << c.name;
        EXPECT_EQ(xsOf(other), (std::vector<double>{100, 101, 102})) << c.name;

        // Adding an empty polyline must leave the result of the first addition unchanged.
        VqPline empty;
        (p.*c.add)(empty);
        EXPECT_EQ(xsOf(p), c.expected) << c.name;
    }
}

TEST(PlineAdding, PolylineFormsOnThemselvesAddACopy)
{
    // Source and target are one object that grows while it is read. The three nodes present at the
    // start are added once, giving six, and the added nodes must not be read again as input.
    struct Case {
        const char* name;
        void (VqPline::*add)(const VqPline&);
        std::vector<double> expected;
    } cases[] = {
        {"addHeadPt", &VqPline::addHeadPt, {3, 2, 1, 1, 2, 3}},
        {"addHeadPtRev", &VqPline::addHeadPtRev, {1, 2, 3, 1, 2, 3}},
        {"addTailPt", &VqPline::addTailPt, {1, 2, 3, 1, 2, 3}},
        {"addTailPtRev", &VqPline::addTailPtRev, {1, 2, 3, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        VqPline p = plineOf({1, 2, 3});
        p.getNodeAry().squeeze(); // no spare capacity: every add reallocates
        (p.*c.add)(p);
        EXPECT_EQ(xsOf(p), c.expected) << c.name;
        // A node read from a shifted or released buffer could have mismatched fields; y = 10x must
        // hold for the copies as well.
        for (int i = 0; i < p.getCount(); ++i)
            EXPECT_EQ(p[i].y, 10 * p[i].x) << c.name;
    }
}

TEST(PlineAdding, NodeSourcesAndCopies)
{
    VqPline p;
    VqPlNode n(1, 2, 3);
    n.L = 4;
    n.A = 5;
    n.valid = false;
    p.addTailPt(n);
    // An appended node is a copy: valid, with the source's A.
    EXPECT_TRUE(p[0].valid);
    EXPECT_EQ(p[0].L, 4);
    EXPECT_EQ(p[0].A, 5);

    VqPoint pt(6, 7, 8);
    pt.pos = 9;
    p.addTailPt(pt);
    EXPECT_EQ(p[1].L, 9); // a point's position becomes L
    p.addTailPt(QPointF(1.5, 2.5));
    // Integer points are converted to doubles, and a point without z gets 0.
    p.addTailPt(QPoint(-3, 4));
    p.addTailPt(1, 1, 1);
    EXPECT_EQ(p[2].x, 1.5);
    EXPECT_EQ(p[3].x, -3.0);
    EXPECT_EQ(p[3].y, 4.0);
    EXPECT_EQ(p[3].z, 0.0);

    VqPline h = plineOf({1});
    h.addHeadPt(n);
    // Each head insertion pushes the earlier ones back, so the order ends as 0.5, pt, n and then
    // the original node.
    h.addHeadPt(pt);
    h.addHeadPt(0.5, 0.25, 0.125);
    EXPECT_EQ(xsOf(h), (std::vector<double>{0.5, 6, 1, 1}));
    EXPECT_EQ(h[0].z, 0.125);
    EXPECT_EQ(h[1].L, 9);
    EXPECT_EQ(h[2].z, 3);
    EXPECT_EQ(h[2].L, 4);

    // A node of the polyline itself may be added.
    h.addTailPt(h[0]);
    // The argument refers into the very buffer that the insertion moves, so its value has to be
    // taken before the nodes shift.
    h.addHeadPt(h.getTailPt());
    EXPECT_EQ(xsOf(h), (std::vector<double>{0.5, 0.5, 6, 1, 1, 0.5}));
}

TEST(PlineAdding, InsertIgnoresPositionsOutside)
{
    const VqPlNode n(9, 9);
    // insertBefore() accepts 0 up to the node count, so 3 appends to three nodes. insertAfter()
    // needs an existing node and stops at 2. Other positions are ignored rather than clamped.
    struct Case { bool before; int i; std::vector<double> expected; } cases[] = {
        {true, 0, {9, 1, 2, 3}},   {true, 1, {1, 9, 2, 3}},   {true, 3, {1, 2, 3, 9}},
        {true, 4, {1, 2, 3}},      {true, -1, {1, 2, 3}},     {false, 0, {1, 9, 2, 3}},
        {false, 2, {1, 2, 3, 9}},  {false, 3, {1, 2, 3}},     {false, -1, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        VqPline p = plineOf({1, 2, 3});
        if (c.before)
            p.insertBefore(c.i, n);
        else
            p.insertAfter(c.i, n);
        EXPECT_EQ(xsOf(p), c.expected) << (c.before ? "before " : "after ") << c.i;
    }
}

TEST(PlineRemoving, RemoveAndResize)
{
    VqPline p = plineOf({1, 2, 3, 4, 5});
    p.setName("kept");
    p.length = 7;
    p.removeAt(2);
    EXPECT_EQ(xsOf(p), (std::vector<double>{1, 2, 4, 5}));
    p.removeHead();
    p.removeTail();
    EXPECT_EQ(xsOf(p), (std::vector<double>{2, 4}));

    // Growing appends zeroed, valid nodes; shrinking below cuts from the tail and keeps the head.
    p.resize(4);
    ASSERT_EQ(p.getCount(), 4);
    EXPECT_EQ(p[3].x, 0.0);
    EXPECT_EQ(p[3].A, 0.0);
    EXPECT_TRUE(p[3].valid);
    p.resize(1);
    EXPECT_EQ(xsOf(p), (std::vector<double>{2}));
    // A negative size counts as zero.
    p.resize(-3);
    EXPECT_EQ(p.getCount(), 0);

    VqPline q = plineOf({1, 2});
    q.setName("kept");
    q.length = 7;
    // Only the nodes go: the name and the cached length outlive them.
    q.removeAll();
    EXPECT_EQ(q.getCount(), 0);
    EXPECT_STREQ(q.getName(), "kept");
    EXPECT_EQ(q.length, 7);
}

TEST(PlineReplacing, SetAtPtKeepsTheSlotsAngleAndFlag)
{
    VqPline p = plineOf({1, 2});
    p[1].A = 0.75;
    p[1].valid = false;
    VqPlNode n(5, 6, 7);
    n.L = 8;
    n.A = 9;
    // Position and L come from n, but A and the valid flag belong to the slot: n.A = 9 is ignored
    // and 0.75 stays.
    p.setAtPt(1, n);
    EXPECT_EQ(p[1].x, 5);
    EXPECT_EQ(p[1].z, 7);
    EXPECT_EQ(p[1].L, 8);
    EXPECT_EQ(p[1].A, 0.75);
    EXPECT_FALSE(p[1].valid);
}

TEST(PlineReplacing, SetNodeAry)
{
    QVector<VqPlNode> nodes = markedNodes();
    VqPline p;
    p.setNodeAry(nodes);
    EXPECT_EQ(p.getData(), nodes.constData()); // shared until modified
    // The first write detaches p, so the caller's vector keeps its own value.
    p[0].x = 5;
    EXPECT_EQ(nodes[0].x, 0);

    p.setNodeAry(QPolygonF());
    EXPECT_EQ(p.getCount(), 0);
    p.setNodeAry(poly({QPointF(1, 1), QPointF(2, 2)}));
    EXPECT_EQ(xsOf(p), (std::vector<double>{1, 2}));
}

TEST(PlineReplacing, ReverseMovesPositionsNotAngles)
{
    // Even and odd counts are both run, since an odd one has a middle node that stays put. For n =
    // 3, L turns from 10, 11, 12 into 12, 11, 10 while A stays 20, 21, 22, so angles no longer
    // match their points until calculated again.
    for (int n : {1, 2, 3, 4}) {
        VqPline p;
        for (int i = 0; i < n; ++i) {
            p.addTailPt(i, i, i);
            p[i].L = 10 + i;
            p[i].A = 20 + i;
        }
        p.reversePt();
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(p[i].x, n - 1 - i) << n;
            EXPECT_EQ(p[i].z, n - 1 - i) << n;
            EXPECT_EQ(p[i].L, 10 + n - 1 - i) << n;
            EXPECT_EQ(p[i].A, 20 + i) << n;
        }
    }
}

TEST(PlineConversions, GetPline)
{
    VqPline p(markedNodes());
    p.setName("source");
    p.calculateBox();
    p.length = 3;

    // Both indices are inclusive. The piece takes L and A from the source nodes but starts with an
    // empty name, no length and a null box.
    const VqPline piece = p.getPline(1, 2);
    EXPECT_TRUE(nameFieldIsZero(piece));
    EXPECT_EQ(piece.length, 0.0);
    EXPECT_TRUE(piece.box.isNull());
    ASSERT_EQ(piece.getCount(), 2);
    EXPECT_EQ(piece[0].x, 1);
    EXPECT_EQ(piece[0].L, 11);
    EXPECT_EQ(piece[0].A, 21);
    EXPECT_TRUE(piece[0].valid); // copies are valid

    // A first index beyond the last gives an empty piece; equal indices give one node.
    EXPECT_EQ(p.getPline(2, 1).getCount(), 0);
    EXPECT_EQ(p.getPline(1, 1).getCount(), 1);
}

TEST(PlineConversions, PolygonAndXyData)
{
    const VqPline p = plineOf({1, 2, 1});
    QPolygonF out;
    // A point already in the output shows that the conversion replaces the contents rather than
    // appending.
    out << QPointF(7, 7);
    p.toQPolygonF(out);
    EXPECT_EQ(out, poly({QPointF(1, 10), QPointF(2, 20), QPointF(1, 10)}));
    EXPECT_EQ(p.toQPolygonF(), out);

    // Non-null start values, not dereferenced here, prove that an empty polyline really writes
    // null pointers and a zero count.
    double* xs = reinterpret_cast<double*>(1);
    double* ys = reinterpret_cast<double*>(1);
    int count = -1;
    VqPline().toXyData(xs, ys, count);
    EXPECT_EQ(xs, nullptr);
    EXPECT_EQ(ys, nullptr);
    EXPECT_EQ(count, 0);

    // Allocates both arrays for the caller, who must release each with delete[].
    p.toXyData(xs, ys, count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(xs[1], 2);
    EXPECT_EQ(ys[2], 10);
    delete[] xs;
    delete[] ys;
}

TEST(PlineCaches, EditsInvalidateNothing)
{
    VqPline p = plineOf({0, 1});
    // No length has been calculated yet, so getLength() does it on demand. Once stored, the value
    // is returned even after the distant node is added, until calculateLength() runs again.
    const double before = p.getLength();
    EXPECT_GT(before, 0.0);
    p.addTailPt(100, 0, 0);
    EXPECT_EQ(p.getLength(), before);
    EXPECT_EQ(p.getTailPt().L, 0.0);
    p.calculateLength();
    EXPECT_GT(p.getLength(), before);
}
