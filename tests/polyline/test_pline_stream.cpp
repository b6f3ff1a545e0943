#include "polyline/VqPline.h"

#include "streamFixtures.h"

#include <QByteArray>
#include <QDataStream>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {
// Three nodes with every field set, the middle one invalid; a name field
// with bytes after its terminating zero.
VqPline marked()
{
    VqPline p;
    p.setName("12.5 kept");
    p.name[2] = '\0'; // reads "12", the rest of the field stays
    p.name[63] = 'z';
    QVector<VqPlNode>& nodes = p.getNodeAry();
    nodes.resize(3);
    for (int i = 0; i < 3; ++i) {
        nodes[i].x = 1.25 + i;
        nodes[i].y = -2.5 - i;
        nodes[i].z = 100.0 * i;
        nodes[i].L = 10.0 + i;
        nodes[i].A = 20.0 + i;
    }
    nodes.data()[1].valid = false;
    p.length = 77.0;
    return p;
}

void expectSameNodes(const VqPline& a, const VqPline& b)
{
    ASSERT_EQ(a.getCount(), b.getCount());
    for (int i = 0; i < a.getCount(); ++i) {
        EXPECT_EQ(a[i].x, b[i].x) << i;
        EXPECT_EQ(a[i].y, b[i].y) << i;
        EXPECT_EQ(a[i].z, b[i].z) << i;
        EXPECT_EQ(a[i].valid, b[i].valid) << i;
        EXPECT_EQ(a[i].L, b[i].L) << i;
        EXPECT_EQ(a[i].A, b[i].A) << i;
    }
}

constexpr int kHead = 4 + 64 + 4; // tag, name field, count
} // namespace

TEST(PlineStream, ByteLayout)
{
    const VqPline p = marked();
    const QByteArray big = recordOf(p);
    ASSERT_EQ(big.size(), kHead + 3 * 48);
    EXPECT_EQ(big.left(4), QByteArray::fromHex("00000001"));
    EXPECT_EQ(big.mid(4, 64), QByteArray(p.name, 64));
    EXPECT_EQ(big.at(4 + 63), 'z');
    EXPECT_EQ(big.mid(68, 4), QByteArray::fromHex("00000003"));
    EXPECT_EQ(big.mid(kHead, 8), QByteArray::fromHex("000000000000f43f")); // 1.25, little-endian

    const int n1 = kHead + 48; // the invalid node
    EXPECT_EQ(doubleAt(big, n1), 2.25);
    EXPECT_EQ(doubleAt(big, n1 + 8), -3.5);
    EXPECT_EQ(doubleAt(big, n1 + 16), 100.0);
    EXPECT_EQ(big.at(n1 + 24), 0);
    EXPECT_EQ(big.at(kHead + 24), 1);
    EXPECT_EQ(doubleAt(big, n1 + 32), 11.0);
    EXPECT_EQ(doubleAt(big, n1 + 40), 21.0);

    // Only the integers follow the stream's byte order; its version plays no part.
    const QByteArray little = recordOf(p, QDataStream::LittleEndian);
    EXPECT_EQ(little.left(4), QByteArray::fromHex("01000000"));
    EXPECT_EQ(little.mid(68, 4), QByteArray::fromHex("03000000"));
    EXPECT_EQ(little.mid(4, 64), big.mid(4, 64));
    EXPECT_EQ(little.mid(kHead), big.mid(kHead));

    QByteArray old;
    QDataStream ds(&old, QIODevice::WriteOnly);
    ds.setVersion(QDataStream::Qt_1_0);
    p.write(ds);
    EXPECT_EQ(old, big);
}

TEST(PlineStream, OneOrNoNodesCarryNoImages)
{
    VqPline one;
    one.setName("1");
    one.addTailPt(5, 5, 5);
    const QByteArray bytes = recordOf(one);
    ASSERT_EQ(bytes.size(), kHead);
    EXPECT_EQ(bytes.mid(68, 4), QByteArray::fromHex("00000001"));

    VqPline none;
    EXPECT_EQ(recordOf(none).mid(68), QByteArray::fromHex("00000000"));

    VqPline target = marked();
    QDataStream in(bytes);
    target.read(in);
    EXPECT_EQ(target.getCount(), 0);
    EXPECT_STREQ(target.getName(), "1");
    EXPECT_EQ(in.status(), QDataStream::Ok);
}

TEST(PlineStream, RoundTripKeepsTheFieldAndEveryNode)
{
    const VqPline src = marked();
    const QByteArray bytes = recordOf(src) + recordOf(src);

    // Into a polyline that shares its nodes with another and has more of them.
    VqPline dst;
    for (int i = 0; i < 5; ++i)
        dst.addTailPt(-i, -i, -i);
    dst.calculateLength();
    const VqPline sharer = dst;
    QDataStream in(bytes);
    dst.read(in);
    EXPECT_EQ(std::memcmp(dst.name, src.name, 64), 0);
    expectSameNodes(dst, src);
    EXPECT_FALSE(dst[1].valid);
    EXPECT_EQ(dst.getLength(), 4 * std::sqrt(2.0)); // the caches keep their values
    dst.calculateLength();
    EXPECT_EQ(dst.getLength(), 2 * std::sqrt(2.0));
    EXPECT_EQ(sharer.getCount(), 5);
    EXPECT_EQ(sharer[4].x, -4.0);

    // Records follow one another: the second reads into a new polyline.
    VqPline next;
    next.read(in);
    expectSameNodes(next, src);
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_TRUE(in.atEnd());
}

// The validity byte of a node image is a flag: any non-zero byte is valid,
// and it is written back as 1; a stored 0 or 1 comes back as it went.
TEST(PlineStream, ValidityByteIsReadAsAFlag)
{
    const VqPline src = marked();
    const int flag0 = kHead + 24;
    const int flag1 = kHead + 48 + 24;
    for (const char byte : {char(2), char(0x80), char(0xff), char(1)}) {
        QByteArray bytes = recordOf(src);
        bytes[flag0] = byte;
        VqPline dst;
        QDataStream in(bytes);
        dst.read(in);
        ASSERT_EQ(dst.getCount(), 3);
        EXPECT_TRUE(dst[0].isValid()) << int(byte);
        EXPECT_FALSE(dst[1].isValid());
        const QByteArray again = recordOf(dst);
        EXPECT_EQ(again.at(flag0), 1) << int(byte);
        EXPECT_EQ(again.at(flag1), 0);
        bytes[flag0] = 1;
        EXPECT_EQ(again, bytes);
    }
}

TEST(PlineStream, ShortStreamShowsInTheStatus)
{
    const VqPline src = marked();
    const QByteArray bytes = recordOf(src).left(kHead + 48 + 10);

    VqPline dst;
    dst.addTailPt(7, 7, 7);
    dst.addTailPt(8, 8, 8);
    QDataStream in(bytes);
    dst.read(in);
    EXPECT_EQ(in.status(), QDataStream::ReadPastEnd);
    ASSERT_EQ(dst.getCount(), 3);
    EXPECT_EQ(dst[0].x, 1.25);
    EXPECT_EQ(dst[1].x, 2.25);  // ten bytes of the second image arrived
    EXPECT_EQ(dst[1].z, 8.0);   // the rest is the former node's
    EXPECT_EQ(dst[2].x, 0.0);   // a default node where the vector grew
    EXPECT_TRUE(dst[2].valid);
}

TEST(PlineStream, CorruptRecordsStayBounded)
{
    const VqPline src = marked();
    QByteArray negative = recordOf(src);
    negative.replace(68, 4, QByteArray::fromHex("fffffffe"));
    VqPline a = marked();
    QDataStream in(negative);
    a.read(in);
    EXPECT_EQ(a.getCount(), 0);

    // 2^31 - 1 nodes announced, three delivered: no 100 GB allocation.
    QByteArray huge = recordOf(src);
    huge.replace(68, 4, QByteArray::fromHex("7fffffff"));
    VqPline b;
    QDataStream hin(huge);
    b.read(hin);
    EXPECT_EQ(hin.status(), QDataStream::ReadPastEnd);
    ASSERT_GE(b.getCount(), 3);
    EXPECT_LE(b.getCount(), 10000);
    EXPECT_EQ(b[2].A, 22.0);
    EXPECT_FALSE(b[1].valid);

    // A name field without a terminating zero is cut at its last byte.
    QByteArray unterminated = recordOf(src);
    unterminated.replace(4, 64, QByteArray(64, 'n'));
    VqPline c;
    QDataStream cin(unterminated);
    c.read(cin);
    EXPECT_EQ(std::string(c.getName()), std::string(63, 'n'));
    expectSameNodes(c, src);
}
