/*
 * Starts the tool as a child process, waits for it to end and hands back its exit code and both
 * output streams for a test to check. The fixture registers the GDAL drivers once per suite, then
 * has the tool write a new sample before each test, so a test may alter its inputs without
 * affecting the next.
 */
#pragma once

// Running the vqmicro tool as a process in the tool suites: the outcome of a
// run, the files it leaves, and a fixture with the bundled sample map written
// into a scratch directory.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <memory>

const char* const listNames[6] = {"closedPositive", "closedNegative", "faultPositive",
                                  "faultNegative",  "openPositive",   "openNegative"};
// The first six names are the entries of listNames plus ".txt", in the same order; keep the two in
// step.
const QStringList resultFiles = {"closedPositive.txt", "closedNegative.txt", "faultPositive.txt",
                                 "faultNegative.txt",  "openPositive.txt",   "openNegative.txt",
                                 "structures.gpkg",    "summary.csv",        "map.svg",
                                 "map.png"};

struct Outcome
{
    int exitCode = -1;
    QString out;
    QString err;
};

inline Outcome runTool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(VQMICRO_PATH), arguments);
    // EXPECT, not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(process.waitForFinished(240000)) << arguments.join(' ').toStdString();
    Outcome o;
    // The exit code means something only after a normal exit, so a crash is recorded as -1.
    o.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    o.out = QString::fromUtf8(process.readAllStandardOutput());
    o.err = QString::fromUtf8(process.readAllStandardError());
    return o;
}

inline QByteArray readAll(const QString& path)
{
    // A file that can't be opened reads as empty, just like an empty one.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct DatasetCloser
{
    void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

inline Dataset openVector(const QString& path)
{
    // Gives a null Dataset when the open fails, so test it before use.
    return Dataset(GDALDataset::FromHandle(
        GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
}

class Tool : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { GDALAllRegister(); }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const Outcome o = runTool({"sample", "--out", sample()});
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString sample(const QString& name = QString()) const
    {
        // sample() is the sample directory itself; sample("faults.txt") is sample/faults.txt
        // inside the scratch directory.
        return name.isEmpty() ? path("sample") : path("sample/" + name);
    }

    // The sample analysed from its library formats: Zgk grid, polyline text.
    Outcome runOnSample(const QString& out, const QStringList& extra = {})
    {
        return runTool(QStringList{"run", "--grid", sample("surface.zgk"), "--contours", sample("contours.txt"),
                                   "--faults", sample("faults.txt"), "--out", out}
                       + extra);
    }

    QTemporaryDir dir;
};

