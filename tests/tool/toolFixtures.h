#pragma once

// Beside toolProcess.h, for the suites that build their own inputs: other
// programs run as processes, GeoPackages and text files written, what a run
// left, and the bundled sample map written once per suite.

#include "toolProcess.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <memory>

namespace toolfixtures {

inline Outcome finish(QProcess& process, int timeoutMs = 120000)
{
    EXPECT_TRUE(process.waitForFinished(timeoutMs)) << process.arguments().join(' ').toStdString();
    Outcome o;
    o.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    o.out = QString::fromUtf8(process.readAllStandardOutput());
    o.err = QString::fromUtf8(process.readAllStandardError());
    return o;
}

inline Outcome runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return finish(process);
}

inline void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(text);
}

inline Dataset createGeoPackage(const QString& path)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    return Dataset(driver->Create(QFile::encodeName(path).constData(), 0, 0, 0, GDT_Unknown, nullptr));
}

// Structures per list, from a run's summary.csv.
inline QMap<QString, int> listCounts(const QString& out)
{
    QMap<QString, int> counts;
    const QList<QByteArray> lines = readAll(QDir(out).filePath("summary.csv")).trimmed().split('\n');
    for (int i = 1; i < lines.size(); ++i)
        ++counts[QString::fromLatin1(lines[i].split(',').first())];
    return counts;
}

inline int countStaging(const QString& directory)
{
    return QDir(directory).entryList({".vqmicro-*"}, QDir::AllEntries | QDir::Hidden).size();
}

// The sample map, written once for the whole suite, and a scratch directory
// per test.
class SampleSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        GDALAllRegister();
        sampleDir = new QTemporaryDir;
        const Outcome o = runTool({"sample", "--out", sampleDir->path()});
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete sampleDir;
        sampleDir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    static QString sample(const QString& name) { return sampleDir->filePath(name); }
    QString path(const QString& name) const { return dir.filePath(name); }

    static inline QTemporaryDir* sampleDir = nullptr;
    QTemporaryDir dir;
};

} // namespace toolfixtures
