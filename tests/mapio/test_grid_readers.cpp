// The native readers of the interpretation suites' text grids: IRAP classic
// ASCII and CPS-3 ASCII. The two fixtures hold the same 4 x 3 grid (value
// 100 + 10 column + row, node (2, 1) blank) in each format's own order.

#include "mapio/InputError.h"
#include "mapio/grid/SurfaceGrid.h"
#include "mapio/read/Cps3Grid.h"
#include "mapio/read/GridReader.h"
#include "mapio/read/IrapGrid.h"
#include "mapio/write/GridFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the IRAP classic and CPS-3 readers over small text fixtures, intact, with a NaN node and
// damaged, and compares the resulting grid or the refusal message. Fixtures are loaded as bytes
// and edited in memory by text replacement, so the tests depend on how numbers are spelled in the
// fixture files. The last test instead writes a Zgk file, overwrites its values on disk and reads
// it back.
QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(VQ_TEST_DATA_DIR "/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// An ASSERT here returns from this helper only: a wrong size stops the comparison before at() is
// asked for a node outside the grid, and the calling test goes on.
void expectSmallGrid(const SurfaceGrid& grid, const char* what)
{
    ASSERT_EQ(grid.columns, 4) << what;
    ASSERT_EQ(grid.rows, 3) << what;
    EXPECT_DOUBLE_EQ(grid.xMin, 1000.0) << what;
    EXPECT_DOUBLE_EQ(grid.yMin, 2000.0) << what;
    EXPECT_DOUBLE_EQ(grid.dx, 50.0) << what;
    EXPECT_DOUBLE_EQ(grid.dy, 25.0) << what;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            if (c == 2 && r == 1)
                EXPECT_TRUE(SurfaceGrid::isBlank(grid.at(c, r))) << what;
            else
                EXPECT_EQ(grid.at(c, r), float(100 + 10 * c + r)) << what << " node " << c << ", " << r;
        }
    EXPECT_TRUE(grid.srsWkt.isEmpty());
}

TEST(GridReaders, IrapAndCps3FixturesGiveTheSameGrid)
{
    const QByteArray irap = fixture("small.irap"), cps3 = fixture("small.cps3");
    EXPECT_TRUE(looksLikeIrapClassic(irap));
    EXPECT_FALSE(looksLikeCps3(irap));
    EXPECT_TRUE(looksLikeCps3(cps3));
    EXPECT_FALSE(looksLikeIrapClassic(cps3));
    expectSmallGrid(readIrapClassic(irap, "small.irap"), "IRAP");
    expectSmallGrid(readCps3(cps3, "small.cps3"), "CPS-3");
    // Through the format-blind entry point, by content alone.
    expectSmallGrid(readSurfaceGrid(QStringLiteral(VQ_TEST_DATA_DIR "/small.irap")), "IRAP file");
    expectSmallGrid(readSurfaceGrid(QStringLiteral(VQ_TEST_DATA_DIR "/small.cps3")), "CPS-3 file");
}

TEST(GridReaders, NanNodesAreBlankInEveryTextFormat)
{
    QByteArray irap = fixture("small.irap"), cps3 = fixture("small.cps3");
    irap.replace("9999900.0000", "nan");
    // CPS-3 values run down each column from the top row, so node (2, 0) = 120 follows the blank
    // node (2, 1). Including it in the pattern confines the edit to that node.
    cps3.replace("1.0000000e+30 120.0", "NaN 120.0");
    expectSmallGrid(readIrapClassic(irap, "nan.irap"), "IRAP with NaN");
    expectSmallGrid(readCps3(cps3, "nan.cps3"), "CPS-3 with NaN");
}

// Each damaged form of a fixture and the words its message must hold.
struct Damage
{
    const char* from;
    const char* to;
    const char* message;
};

// Each damage goes alone into a fresh copy of the fixture, at the first match. The reader must
// throw InputError, with a message that begins with the name it was given.
template <typename Reader>
void expectRefused(const char* name, Reader read, const std::vector<Damage>& damages)
{
    for (const Damage& d : damages) {
        QByteArray text = fixture(name);
        const int at = text.indexOf(d.from);
        // Without a match the undamaged text would be read, and the failure would wrongly point at
        // the reader.
        ASSERT_GE(at, 0) << d.from;
        text.replace(at, int(strlen(d.from)), d.to);
        try {
            read(text, QStringLiteral("bad.grid"));
            ADD_FAILURE() << name << ": \"" << d.from << "\" -> \"" << d.to << "\" was read";
        } catch (const InputError& e) {
            EXPECT_TRUE(e.message().startsWith("bad.grid: ") && e.message().contains(d.message))
                << "expected: " << d.message << "\n     got: " << e.message().toStdString();
        }
    }
}

TEST(GridReaders, DamagedIrapFilesAreRefusedWithTheReason)
{
    // The counts follow from the edits: dropping two values leaves 10 of 12, while cutting the
    // line of seven zeros to two makes the reader take five values as header, leaving 7. A row
    // count of 2147483647 times 4 columns no longer fits a 32-bit int.
    expectRefused("small.irap", readIrapClassic, {
        {" 122.0000 132.0000\n", "\n", "holds 10 of its 12 values"},
        {"132.0000\n", "132.0000 133.0 134.0\n", "holds more than its 4 x 3 values"},
        {"110.0000", "11O.0", "value 2 (line 5) is not a number"},
        {"4 0.000000", "4 30.000000", "rotated by 30 degrees"},
        {"-996 3", "-996 2147483647", "the file cannot hold that many values"},
        {"-996 3 50.000000", "-996 3 -50.000000", "spacings must be positive"},
        {"4 0.000000", "1 0.000000", "of 1 x 3 nodes; at least 2 x 2 are needed"},
        {"4 0.000000", "4.5 0.000000", "counts are whole numbers"},
        {"0 0 0 0 0 0 0\n", "0 0\n", "holds 7 of its 12 values"},
        {"-996 3 50.000000 25.000000\n1000.000000", "-996 3 50.000000 25.000000\nx1000", "header cut short or not numbers"},
    });
}

TEST(GridReaders, DamagedCps3FilesAreRefusedWithTheReason)
{
    // FSNROW gives rows before columns, hence 3 x 4 here. The values start 102, 101, 100, 112, so
    // spoiling 112.0 is reported as value 4.
    expectRefused("small.cps3", readCps3, {
        {" 131.0 130.0\n", "\n", "holds 10 of its 12 values"},
        {"131.0 130.0\n", "131.0 130.0 129.0\n", "holds more than its 3 x 4 values"},
        {"FSNROW 3 4\n", "", "header lacks FSNROW"},
        {"FSNROW 3 4", "FSNROW 2147483647 2147483647", "the file cannot hold that many values"},
        {"FSNROW 3 4", "FSNROW 3", "FSNROW line 4 needs 2 numbers"},
        {"FSXINC 50.0 25.0", "FSXINC 50.0 0", "spacings must be positive"},
        {"->Default", "Surface: Default", "neither a header keyword nor a value"},
        {"112.0", "l12.0", "value 4 (line 7) is not a number"},
    });
}

} // namespace

TEST(GridReaders, ZgkValuesAreTheFileDoublesAsFloats)
{
    // More values than the reader takes in one block, none of them a float
    // as it stands, blanks among them: each node holds its double made a
    // float, or the blank value.
    SurfaceGrid written = makeSurfaceGrid(300, 250, 1000.0, 2000.0, 25.0, 12.5, "test grid", -1);
    for (int k = 0; k < written.values.size(); ++k)
        written.values[k] = float(k % 97);
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("values.zgk"));
    writeZgk(written, path);

    // ReadWrite keeps the existing contents, so the header from writeZgk survives; WriteOnly alone
    // would truncate the file.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 nodes = written.values.size();
    std::vector<double> doubles(static_cast<std::size_t>(nodes));
    // Blanks fall at k = 5, 1014, 2023 and so on, 75 among the 75000 nodes; the others alternate
    // in sign.
    for (qint64 k = 0; k < nodes; ++k)
        doubles[std::size_t(k)] = k % 1009 == 5 ? 1e30 : (k % 2 ? -1 : 1) * (1234.5678901234567 + k * 0.1);
    // The values are the last 75000 x 8 = 600000 bytes, so seeking back from the end needs no
    // header length.
    ASSERT_TRUE(file.seek(file.size() - nodes * 8));
    for (double d : doubles) {
        char bytes[8];
        qToLittleEndian(d, bytes);
        ASSERT_EQ(file.write(bytes, 8), 8);
    }
    // Closing flushes the buffered writes before the reader opens the same path.
    file.close();

    const SurfaceGrid read = readSurfaceGrid(path);
    ASSERT_EQ(read.values.size(), nodes);
    int blanks = 0;
    for (qint64 k = 0; k < nodes; ++k) {
        const double d = doubles[std::size_t(k)];
        if (SurfaceGrid::isBlank(d)) {
            ++blanks;
            EXPECT_EQ(read.values[int(k)], SurfaceGrid::blankValue) << k;
        } else {
            EXPECT_EQ(read.values[int(k)], float(d)) << k;
        }
    }
    EXPECT_GT(blanks, 50);
}
