/*
 * Pins down a list of polylines and its text format through results a caller can observe. The list
 * part covers lookups, removal, deletion and deep copies; the rest writes polylines as text and
 * reads text back. Cases based on the fixture go through files in a temporary directory: bytes are
 * put there, loaded into a list, and the names and nodes compared, or a list is saved and its
 * bytes compared. Process-wide state, such as the default QLocale or the C numeric locale, has to
 * be put back before a case ends, because later cases run in the same process.
 */
#include "polyline/VqPlineList.h"

#include "polylineFixtures.h"

#include <QByteArray>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
QByteArray textOf(const VqPline& p)
{
    QByteArray bytes;
    QTextStream ts(&bytes);
    p.write(ts);
    // QTextStream keeps text in its own buffer, so without the flush the array could be returned
    // before the text has reached it.
    ts.flush();
    return bytes;
}

// Opens without the Text flag, so line ends are compared as they are stored. The check is an
// EXPECT because ASSERT macros need a function that returns void.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// A failed ASSERT leaves only this helper, not the test that called it; the test is marked as
// failed but runs on with whatever the file then holds.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// GoogleTest builds a new fixture object for each case, so each has its own directory, removed
// with the object, and names such as "one.txt" can recur without clashing.
class TextFile : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Reads `text` as a polyline file into a fresh list.
    VqPlineList read(const QByteArray& text)
    {
        // A second call in the same test overwrites the same file, which is fine because the list
        // returned earlier no longer needs it.
        writeFile(path("in.txt"), text);
        VqPlineList list;
        EXPECT_TRUE(list.readPline(path("in.txt")));
        return list;
    }
};
} // namespace

// ---- the list ----

TEST(PlineList, EntriesAndLookups)
{
    VqPlineList list;
    VqPline* a = makePline({{0, 0}}, "a");
    VqPline* b = makePline({{1, 1}}, "b");
    list.addPline(a);
    list.addPline(b);
    list.addPline(a);
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_EQ(list.getPline(0), a);
    // Both sides of the valid range 0 to 2 are tried; an index outside it gives null rather than
    // an error.
    EXPECT_EQ(list.getPline(-1), nullptr);
    EXPECT_EQ(list.getPline(3), nullptr);
    char name[] = "a";
    EXPECT_EQ(list.getPline(name), nullptr);
    EXPECT_EQ(list.getPline(QStringLiteral("b")), nullptr);

    // Lives on the stack, so the list must neither take it over nor delete it when asked to remove
    // a pointer it does not hold.
    VqPline stranger;
    list.removePline(&stranger);
    EXPECT_EQ(list.getCount(), 3);
    list.removePline(a); // the first entry only, and nothing is deleted
    ASSERT_EQ(list.getCount(), 2);
    EXPECT_EQ(list.getPline(0), b);
    // From a, b, a the removal leaves b, a: later entries move up and the second a stays, so the
    // list still owns it.
    EXPECT_EQ(list.getPline(1), a);
    EXPECT_STREQ(a->getName(), "a");
}

TEST(PlineList, ClearingSkipsNullsAndDeletesEachPolylineOnce)
{
    VqPlineList list;
    VqPline* a = makePline({{0, 0}}, "a");
    list.addPline(a);
    list.addPline(nullptr);
    list.addPline(makePline({}, "b"));
    list.addPline(a); // held twice: deleted once
    // The entries are a, null, b, a. Deleting entry by entry would free a twice; the test passes
    // when this call survives and the list can be filled again.
    list.clearPline();
    EXPECT_EQ(list.getCount(), 0);
    list.addPline(makePline({}, "c")); // the destructor deletes it
}

TEST(PlineList, CopiesAreDeep)
{
    // On the heap so that it can be deleted while the copies are still in use; a copy sharing its
    // polylines would then hold dangling pointers.
    auto* src = new VqPlineList;
    VqPline* a = makePline({{0, 0}, {3, 4}}, "a");
    // The edge from (0,0) to (3,4) gives length 5 and a box reaching x = 3. Both are computed on
    // the source only, so finding them in a copy shows that the caches travel with the nodes.
    a->calculateLength();
    a->calculateBox();
    src->addPline(a);
    src->addPline(nullptr);
    src->addPline(makePline({{1, 1}}, "b"));

    VqPlineList copy(*src);
    VqPlineList assigned;
    assigned.addPline(makePline({{9, 9}}, "old")); // deleted by the assignment
    assigned = *src;
    for (const VqPlineList* l : {&copy, &assigned}) {
        ASSERT_EQ(l->getCount(), 3);
        VqPline* c = l->getPline(0);
        EXPECT_NE(c, a);
        EXPECT_STREQ(c->getName(), "a");
        EXPECT_EQ(c->length, 5.0); // caches copied
        EXPECT_EQ(c->getBox().xMax, 3.0);
        EXPECT_EQ(l->getPline(1), nullptr);
        EXPECT_NE(l->getPline(2), src->getPline(2));
    }

    delete src; // the copies live on
    // Grows one copy only; the other must still have two nodes, which shows that the copies do not
    // share polylines with each other either.
    copy.getPline(0)->addTailPt(6, 8, 0);
    EXPECT_EQ(assigned.getPline(0)->getCount(), 2);
    EXPECT_EQ(copy.getPline(2)->getAtPt(0).x, 1.0);

    // Self-assignment must keep the same polyline objects. An assignment that cleared its target
    // first would delete the very entries it is about to copy.
    VqPline* held = assigned.getPline(0);
    VqPlineList& self = assigned;
    assigned = self;
    EXPECT_EQ(&(assigned = self), &assigned);
    ASSERT_EQ(assigned.getCount(), 3);
    EXPECT_EQ(assigned.getPline(0), held);
}

// ---- the writer ----

TEST(PlineText, WriterBlocks)
{
    // No list owns these polylines, hence the unique_ptr. A block is a header, one line per node
    // with three decimals, and an empty line; without a name the header has no dot.
    std::unique_ptr<VqPline> unnamed(makePline({{1, 2}, {3.14159, -4}}));
    EXPECT_EQ(textOf(*unnamed), QByteArray("pline\n1.000,2.000\n3.142,-4.000\n\n"));

    // Runs of blanks in the name shrink to one and those at the ends go. 0.0005 rounds up to
    // 0.001, and the large value appears without exponent or digit grouping.
    std::unique_ptr<VqPline> spaced(makePline({{0.0005, 123456789.5}}, "12  50 "));
    EXPECT_EQ(textOf(*spaced), QByteArray("pline.12 50\n0.001,123456789.500\n\n"));

    // A name made only of blanks counts as no name, so no dot is written.
    std::unique_ptr<VqPline> blank(makePline({{0, 0}, {1, 1}}, " \t "));
    EXPECT_TRUE(textOf(*blank).startsWith("pline\n0.000,0.000\n"));

    // Without nodes not even the header is written, although a name is set.
    VqPline empty;
    empty.setName("nothing");
    EXPECT_TRUE(textOf(empty).isEmpty());

    // Only the text up to the terminating zero is the name.
    std::unique_ptr<VqPline> longer(makePline({{1, 1}}, "1250"));
    // Leaves the bytes 1, 2, zero, 0 in the buffer; the last 0 must not show up in the header.
    longer->name[2] = '\0';
    EXPECT_TRUE(textOf(*longer).startsWith("pline.12\n"));
}

TEST(PlineText, WriterIgnoresTheHostsLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::unique_ptr<VqPline> p(makePline({{1234.5, -0.25}}));
    const QByteArray text = textOf(*p);
    // The default locale belongs to the whole process, so it is restored before the result is
    // checked. In German style the number would have come out as 1234,500.
    QLocale::setDefault(before);
    EXPECT_EQ(text, QByteArray("pline\n1234.500,-0.250\n\n"));
}

TEST_F(TextFile, ListWritesEveryPolylineInOrder)
{
    VqPlineList list;
    list.addPline(makePline({{1, 2}, {3, 4}}, "10"));
    list.addPline(makePline({}, "empty"));
    list.addPline(nullptr);
    list.addPline(makePline({{5, 6}}));
    // Four entries give two blocks: the polyline without nodes and the null entry leave no trace,
    // not even an empty line.
    const QByteArray want("pline.10\n1.000,2.000\n3.000,4.000\n\npline\n5.000,6.000\n\n");

    ASSERT_TRUE(list.writePline(path("list.txt")));
    EXPECT_EQ(fileBytes(path("list.txt")), want);

    // Longer than the expected output, so any bytes left over from the old content would show at
    // the end.
    writeFile(path("list.txt"), QByteArray(1000, 'x'));
    ASSERT_TRUE(list.writePline(path("list.txt"))); // truncates
    EXPECT_EQ(fileBytes(path("list.txt")), want);

    QByteArray viaStream;
    QTextStream ts(&viaStream);
    list.write(ts);
    ts.flush();
    EXPECT_EQ(viaStream, want);
}

TEST_F(TextFile, PolylineWritesToAFileOrAPath)
{
    std::unique_ptr<VqPline> p(makePline({{1, 1}, {2, 2}}, "7"));
    writeFile(path("one.txt"), QByteArray(500, 'x'));
    p->write(path("one.txt"));
    EXPECT_EQ(fileBytes(path("one.txt")), QByteArray("pline.7\n1.000,1.000\n2.000,2.000\n\n"));

    QFile f(path("two.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
    // Writing to an open file continues at its current position, so two calls give two blocks. One
    // block is 8 + 12 + 12 + 1 = 33 bytes.
    p->write(f);
    p->write(f);
    EXPECT_EQ(f.size(), 2 * 33); // flushed before returning
    f.close();

    p->write(path("missing/dir/three.txt")); // cannot be opened: nothing happens
    EXPECT_FALSE(QFile::exists(path("missing/dir/three.txt")));
}

TEST_F(TextFile, WriteFailuresAreReported)
{
    VqPlineList list;
    list.addPline(makePline({{1, 1}, {2, 2}}, "1"));
    EXPECT_FALSE(list.writePline(path("missing/dir/list.txt")));
    // On Linux this device opens normally but refuses the data with "no space left", so the
    // failure appears only when buffered text is pushed out. A writer that checked only the
    // opening would report success.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(list.writePline(QStringLiteral("/dev/full")));
}

// ---- the reader ----

TEST_F(TextFile, HeaderNames)
{
    // The header word is found in any case and inside a longer word. The name starts after the
    // first dot that follows the word: "pline.a.b" gives "a.b", while the dot in ".pline" comes
    // too early and gives no name.
    const std::vector<std::pair<QByteArray, std::string>> cases = {
        {"Pline", ""},          {"Pline.", ""},          {"MyPline.7", "7"},
        {"pline.a.b", "a.b"},   {"  PLINE.12   50  ", "12 50"}, {".pline", ""},
        {"xPLINEx.9", "9"},
    };
    for (const auto& c : cases) {
        VqPlineList list = read(c.first + "\n1,2\n\n");
        ASSERT_EQ(list.getCount(), 1) << c.first.constData();
        EXPECT_EQ(std::string(list.getPline(0)->getName()), c.second) << c.first.constData();
        EXPECT_EQ(list.getPline(0)->getCount(), 1) << c.first.constData();
    }
}

TEST_F(TextFile, ReaderBlocksAndSkipping)
{
    // The stretch from "NEW 3" to "endnew" is skipped whole, including the polyline and the empty
    // line inside it. The last "New" has no end, so it swallows "pline.x" up to the end of the
    // file. That leaves "first" and "nodeless".
    VqPlineList list = read("header text\n"
                            "NEW 3\npline.inside\n1,1\n\nendnew\n"
                            "pline.first\n1.5,2.5\n  3,  4  \n1e3,-2\n\n"
                            "ignored line\n"
                            "pline.nodeless\n\n"
                            "New block that never ends\npline.x\n");
    ASSERT_EQ(list.getCount(), 2);
    EXPECT_STREQ(list.getPline(0)->getName(), "first");
    EXPECT_EQ(pointsOf(*list.getPline(0)), (Points{{1.5, 2.5}, {3, 4}, {1000, -2}}));
    EXPECT_EQ(list.getPline(0)->getAtPt(0).z, 0.0);
    // The reader stores nodes only; lengths stay unset until someone asks for them.
    EXPECT_EQ(list.getPline(0)->length, 0.0);
    EXPECT_STREQ(list.getPline(1)->getName(), "nodeless");
    EXPECT_EQ(list.getPline(1)->getCount(), 0);
}

TEST_F(TextFile, LinesThatGiveNoTwoNumbersAddNoNode)
{
    // The header under the coordinates is no header: the block runs on.
    VqPlineList list = read("pline.5\n7\nabc\n1.5 ,2.5\n1,2\n,3\npline.6\n4,5\n");
    // "7" lacks a second number, "abc" and ",3" lack the first, and in "1.5 ,2.5" the blank before
    // the comma stops the match. The end of the file closes the block, since no empty line does.
    ASSERT_EQ(list.getCount(), 1);
    EXPECT_EQ(pointsOf(*list.getPline(0)), (Points{{1, 2}, {4, 5}}));
}

TEST_F(TextFile, LongLinesAndNames)
{
    const QByteArray longName(200, 'n');
    // Its value is 1 as a double, but the comma comes after more than 5000 characters. A reader
    // with a fixed line buffer would lose the second number and with it the node.
    const QByteArray longNumber = "1." + QByteArray(5000, '0') + "1,2";
    VqPlineList list = read("pline." + longName + "\n" + longNumber + "\n3,4\n\n");
    ASSERT_EQ(list.getCount(), 1);
    EXPECT_EQ(std::string(list.getPline(0)->getName()), std::string(63, 'n'));
    EXPECT_EQ(pointsOf(*list.getPline(0)), (Points{{1, 2}, {3, 4}}));
}

TEST_F(TextFile, CoordinateLinesReadAsScanfReadsThem)
{
    // A coordinate line gives the node sscanf("%lf,%lf") reads from it, as
    // the line stands once its blanks are trimmed and made single spaces.
    // A file of printable ASCII is read from its bytes, any other through
    // the decoding stream; a line of text with a character beyond ASCII
    // above the header sends the same lines the other way.
    const std::vector<std::pair<QByteArray, QByteArray>> lines = {
        {"1,2\r", "1,2"},          {"  3.25 ,4", "3.25 ,4"}, {"5,\t 6 ", "5, 6"},
        {"+1.5e3,-2E-2", ""},      {"0x1p3,2", ""},          {"inf,-nan", ""},
        {"1e999,4.9e-325", ""},    {"7,8,9", ""},            {"1,1e", ""},
        {"2,0x", ""},              {"2,0xg", ""},            {"3,infinity and more", ""},
        {"3,infin", ""},           {"nan(1),2", ""},         {"4,nan(12)", ""},
        {"1.2.3,4", ""},           {"9, 10 m", ""},          {"-0,.5", ""},
        {"1.,2.", ""},             {",3", ""},               {"4,5x", ""},
        {"00012345678901234567890.123456789,6", ""},
    };
    // In each pair above, the second text is the line after trimming, left empty where trimming
    // changes nothing. The header carries a double blank and a carriage return, neither of which
    // may end up in the name.
    QByteArray block = "pline.1  first\r\n";
    for (const auto& line : lines)
        block += line.first + "\n";
    block += "   \t \n";
    for (const QByteArray& text : {block, "# h\xc3\xb6he\n" + block}) {
        VqPlineList list = read(text);
        ASSERT_EQ(list.getCount(), 1);
        const VqPline& p = *list.getPline(0);
        EXPECT_STREQ(p.getName(), "1 first");
        int node = 0;
        for (const auto& line : lines) {
            const QByteArray simplified = line.second.isEmpty() ? line.first : line.second;
            double x = 0, y = 0;
            // sscanf serves as the reference. A line it refuses is passed over without advancing
            // the node index, so if the reader accepted that line, the following nodes or the
            // final count would no longer match.
            if (std::sscanf(simplified.constData(), "%lf,%lf", &x, &y) != 2)
                continue;
            ASSERT_LT(node, p.getCount()) << simplified.constData();
            const double want[2] = {x, y};
            const double got[2] = {p.getAtPt(node).x, p.getAtPt(node).y};
            // Compares bits, not values: == would take -0 for 0 and would fail for a NaN that was
            // read correctly.
            EXPECT_EQ(std::memcmp(want, got, sizeof want), 0) << simplified.constData() << ": " << got[0] << "," << got[1];
            ++node;
        }
        EXPECT_EQ(node, p.getCount());
        // Guards against an empty comparison: if sscanf refused nearly all lines, the loop would
        // agree with a reader that adds almost nothing.
        EXPECT_GE(node, 15);
    }
}

// Names are UTF-8: bytes that are not are written as U+FFFD, and the reader
// keeps the whole characters that fit the 63 bytes, so a file the library
// wrote is written again as itself.
TEST_F(TextFile, NamesAreCutAtWholeCharacters)
{
    const QByteArray replacement = "\xef\xbf\xbd";
    const QByteArray euro = "\xe2\x82\xac";
    // A replacement character and a euro sign take 3 bytes each. "12" with 21 euros is 65 bytes;
    // 20 euros make 62, and one more would pass 63. The four-byte character with 20 euros is 64
    // bytes, so one euro goes and 61 remain.
    const std::vector<std::pair<QByteArray, QByteArray>> cases = {
        // a blank, then 21 bytes that are not UTF-8: 64 bytes once decoded
        {" " + QByteArray(21, '\xdf'), " " + replacement.repeated(20)},
        {"a" + QByteArray(30, '\xdf'), "a" + replacement.repeated(20)},
        {"12" + euro.repeated(21), "12" + euro.repeated(20)},
        {"\xf0\x9d\x84\x9e" + euro.repeated(20), "\xf0\x9d\x84\x9e" + euro.repeated(19)},
        {QByteArray(62, 'n') + euro, QByteArray(62, 'n')},
    };
    for (const auto& c : cases) {
        writeFile(path("f.txt"), "pline." + c.first + "\n1,2\n2,3\n\n");
        VqPlineList once;
        ASSERT_TRUE(once.readPline(path("f.txt")));
        ASSERT_EQ(once.getCount(), 1);
        EXPECT_EQ(QByteArray(once.getPline(0)->getName()), c.second) << c.first.toHex().constData();

        // The two written files are compared with each other, not with the input: the first
        // reading may shorten or replace parts of the name, but a second pass must change nothing
        // more.
        ASSERT_TRUE(once.writePline(path("once.txt")));
        VqPlineList twice;
        ASSERT_TRUE(twice.readPline(path("once.txt")));
        ASSERT_TRUE(twice.writePline(path("twice.txt")));
        EXPECT_EQ(fileBytes(path("twice.txt")), fileBytes(path("once.txt"))) << c.first.toHex().constData();
    }
}

TEST_F(TextFile, ReaderAppendsAndReportsOnlyUnopenableFiles)
{
    VqPlineList list;
    list.addPline(makePline({}, "kept"));
    // A readable file without a header is a success that adds nothing; false is kept for files
    // that cannot be opened, and then the list stays as it was.
    writeFile(path("none.txt"), "no header here\n1,2\n");
    EXPECT_TRUE(list.readPline(path("none.txt")));
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_FALSE(list.readPline(path("absent.txt")));
    EXPECT_EQ(list.getCount(), 1);

    writeFile(path("one.txt"), "pline.2\n1,1\n");
    EXPECT_TRUE(list.readPline(path("one.txt")));
    ASSERT_EQ(list.getCount(), 2);
    EXPECT_STREQ(list.getPline(0)->getName(), "kept");
    EXPECT_STREQ(list.getPline(1)->getName(), "2");
}

TEST_F(TextFile, RoundTrip)
{
    VqPlineList out;
    out.addPline(makePline({{1.23456, -7.8901}, {100, 200}, {-0.5, 0.25}}, "  12.5  m "));
    out.addPline(makePline({}));
    out.addPline(makePline({{3, 3}, {4, 4}}));
    out.addPline(makePline({{9.9999, 0}}, "fault"));
    ASSERT_TRUE(out.writePline(path("trip.txt")));

    // The second polyline has no nodes and is never written, so four go out and three come back,
    // with the later ones moved up by one index.
    VqPlineList in;
    ASSERT_TRUE(in.readPline(path("trip.txt")));
    ASSERT_EQ(in.getCount(), 3);
    EXPECT_STREQ(in.getPline(0)->getName(), "12.5 m");
    // Three decimals limit what survives: 1.23456 returns as 1.235, and 9.9999 below as 10.
    EXPECT_EQ(pointsOf(*in.getPline(0)), (Points{{1.235, -7.890}, {100, 200}, {-0.5, 0.25}}));
    EXPECT_STREQ(in.getPline(1)->getName(), "");
    EXPECT_EQ(in.getPline(1)->getCount(), 2);
    EXPECT_EQ(pointsOf(*in.getPline(2)), (Points{{10, 0}}));

    // The coordinates already have at most three decimals, so a second writing has nothing left to
    // round.
    ASSERT_TRUE(in.writePline(path("again.txt")));
    EXPECT_EQ(fileBytes(path("again.txt")), fileBytes(path("trip.txt")).replace("pline.  12.5  m", "pline.12.5 m"));
}

// A host application runs in its user's locale; German writes 1,5.
TEST_F(TextFile, CoordinatesParseWhateverTheNumericLocale)
{
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (!comma) {
        // Not installed: compile it into the test's directory.
        const int built = QProcess::execute(QStringLiteral("localedef"),
                                            {QStringLiteral("-i"), QStringLiteral("de_DE"),
                                             QStringLiteral("-f"), QStringLiteral("UTF-8"),
                                             path("de_DE.UTF-8")});
        if (built == 0) {
            // The C library looks in this directory for compiled locales, so the one just built
            // can be selected without installing it.
            qputenv("LOCPATH", dir.path().toLocal8Bit());
            comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        }
    }
    if (!comma) {
        // GTEST_SKIP returns at once, so the variable has to be removed first.
        qunsetenv("LOCPATH");
        GTEST_SKIP() << "no locale with a decimal comma";
    }
    double check = 0;
    std::sscanf("1,5", "%lf", &check);
    EXPECT_EQ(check, 1.5); // the locale really reads a comma

    // Under this locale sscanf would read 1 from "1.5,2.25", stop at the point and find no comma,
    // so a reader built directly on it would lose the node.
    VqPlineList list = read("pline\n1.5,2.25\n\n");
    // Restored before the ASSERT, which may leave the test early and would otherwise leave the
    // decimal comma in force for later cases.
    std::setlocale(LC_NUMERIC, before.c_str());
    qunsetenv("LOCPATH");
    ASSERT_EQ(list.getCount(), 1);
    EXPECT_EQ(pointsOf(*list.getPline(0)), (Points{{1.5, 2.25}}));
}

TEST_F(TextFile, SinglePolylineReadIsNotOffered)
{
    writeFile(path("one.txt"), "pline.2\n1,1\n2,2\n\n");
    VqPline p;
    p.setName("x");
    QFile f(path("one.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    // The file is well formed and opens, yet both overloads return false and leave the nodes and
    // the name alone. Reading goes through the list.
    EXPECT_FALSE(p.read(f));
    EXPECT_FALSE(p.read(path("one.txt")));
    EXPECT_EQ(p.getCount(), 0);
    EXPECT_STREQ(p.getName(), "x");
}
