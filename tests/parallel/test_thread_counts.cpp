#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"
#include "polyline/VqPlineList.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

#include <QFuture>
#include <QString>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Domes and basins on a gentle dip to the north.
struct Bump
{
    double x, y, amplitude;
};
const Bump bumps[] = {
    {-4000, 2000, 30},  {-2000, 2000, -30}, {0, 2000, 25},  {2000, 2000, -25},
    {-4000, 4000, -20}, {-2000, 4000, 20},  {0, 4000, -35}, {2000, 4000, 35},
};
constexpr double kBumpRadius = 500;

double depth(double x, double y)
{
    double z = 1000 + 0.01 * y;
    for (const Bump& b : bumps)
        z += b.amplitude * std::exp(-((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) / (kBumpRadius * kBumpRadius));
    return z;
}

// A closed ring of `nodes` nodes around (x, y), stretched by `stretch` along
// a direction turned by `turn` radians, named with the surface value at its
// first node.
VqPline* ring(double x, double y, double radius, double stretch, double turn, int nodes)
{
    Points points;
    for (int k = 0; k <= nodes; ++k) {
        const double a = 2 * kPi * (k % nodes) / nodes;
        const double u = radius * stretch * std::cos(a), v = radius * std::sin(a);
        points.emplace_back(x + u * std::cos(turn) - v * std::sin(turn), y + u * std::sin(turn) + v * std::cos(turn));
    }
    return makePline(points, QString::number(depth(points[0].first, points[0].second), 'f', 1).toLatin1().constData());
}

// A map with work for every stage: nests of rings around the domes and
// basins, rings too elongated to keep and some just slim enough, U-shaped
// contours closed against a fault, and V-shaped noses.
void fillMap(VqMicroStructure& analyser)
{
    VqPlineList contours;
    for (const Bump& b : bumps)
        for (double r : {150.0, 400.0})
            contours.addPline(ring(b.x, b.y, r, 1.0, 0.0, 48));
    for (int k = 0; k < 4; ++k) {
        contours.addPline(ring(-4500 + 1500 * k, -1500, 40, 25.0, 0.1 * k, 80)); // elongation 25: dropped
        contours.addPline(ring(-4500 + 1500 * k, 800, 80, 4.0 + k, 0.5 * k, 64)); // 4 to 9: kept
    }
    for (int k = 0; k < 4; ++k) {
        // An arc whose two ends stop 20 short of the fault.
        const double y = -4000 + 1400 * k;
        Points arc;
        for (int j = 0; j <= 12; ++j)
            arc.emplace_back(5020 + 250 * std::sin(kPi * j / 12), y - 100 * std::cos(kPi * j / 12));
        contours.addPline(makePline(arc, QString::number(depth(5270, y), 'f', 1).toLatin1().constData()));
    }
    for (double apexY : {-5500.0, -4500.0}) {
        Points v;
        for (double x = -4500; x <= 3500; x += 100)
            v.emplace_back(x, apexY + 0.5 * std::fabs(x + 500));
        contours.addPline(makePline(v, QString::number(depth(-500, apexY), 'f', 1).toLatin1().constData()));
    }
    VqPlineList faults;
    Points trace;
    for (double y = -5000; y <= 5000; y += 100)
        trace.emplace_back(5000, y);
    trace.emplace_back(5500, 5200); // the kink brings the fault's box over the contours'
    faults.addPline(makePline(trace, "fault"));
    analyser.setContourList(contours);
    analyser.setFaultList(faults);
    setSurface(analyser, -6000, -6000, 50, 241, 241, depth);
}

VqPlineList VqMicroStructure::*const outputLists[] = {
    &VqMicroStructure::closedPositiveList, &VqMicroStructure::closedNegativeList,
    &VqMicroStructure::faultPositiveList,  &VqMicroStructure::faultNegativeList,
    &VqMicroStructure::openPositiveList,   &VqMicroStructure::openNegativeList,
};

// Every name and every node of the six lists.
struct Results
{
    std::vector<QStringList> names;
    std::vector<std::vector<Points>> points;
};

Results resultsOf(const VqMicroStructure& analyser)
{
    Results r;
    for (auto list : outputLists) {
        r.names.push_back(namesOf(analyser.*list));
        std::vector<Points> lines;
        for (const VqPline* p : (analyser.*list).plines)
            lines.push_back(pointsOf(*p));
        r.points.push_back(lines);
    }
    return r;
}

class ThreadCounts : public ::testing::Test
{
protected:
    const int poolSize = QThreadPool::globalInstance()->maxThreadCount();
    void TearDown() override { QThreadPool::globalInstance()->setMaxThreadCount(poolSize); }
};

} // namespace

TEST_F(ThreadCounts, SixListsAreTheSameAtEveryPoolSize)
{
    // Plain, and with every refinement (the closures then wait for them).
    for (const bool refined : {false, true}) {
        SCOPED_TRACE(refined ? "refined" : "plain");
        VqRunOptions options;
        if (refined)
            options.refinements = VqRefinements::all();
        std::vector<Results> results;
        const std::vector<int> counts = {1, 2, 8, QThread::idealThreadCount()};
        for (int threads : counts) {
            QThreadPool::globalInstance()->setMaxThreadCount(threads);
            VqMicroStructure analyser;
            fillMap(analyser);
            ASSERT_TRUE(analyser.run(options));
            results.push_back(resultsOf(analyser));
        }

        // Every kind of structure is there, and the slim rings were tested.
        const Results& one = results.front();
        for (int kind = 0; kind < 3; ++kind)
            EXPECT_GT(one.names[2 * kind].size() + one.names[2 * kind + 1].size(), 1) << "kind " << kind;
        EXPECT_GE(one.names[0].size() + one.names[1].size(), int(std::size(bumps)) + 4);

        for (size_t k = 1; k < results.size(); ++k) {
            SCOPED_TRACE(counts[k]);
            EXPECT_EQ(results[k].names, one.names);
            EXPECT_EQ(results[k].points, one.points);
        }
    }
}

TEST_F(ThreadCounts, RunOnOneOfThePoolsOwnThreadsFinishes)
{
    // A host that runs analyses as pool tasks leaves the pool no free thread:
    // run() must not wait for tasks that could never start.
    VqMicroStructure plain;
    fillMap(plain);
    ASSERT_TRUE(plain.run());
    for (int threads : {1, 2}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        VqMicroStructure analyser;
        fillMap(analyser);
        QFuture<bool> done = QtConcurrent::run(QThreadPool::globalInstance(), [&analyser] { return analyser.run(); });
        ASSERT_TRUE(done.result()) << threads;
        EXPECT_EQ(resultsOf(analyser).names, resultsOf(plain).names) << threads;
    }
}

TEST_F(ThreadCounts, CancelWhileStructuresAreMeasuredEndsTheRunCleanly)
{
    // A cancel in the open-contour stage or at the start of naming leaves
    // the closures' measuring tasks running: the run waits for them before
    // it releases the grid they read.
    QThreadPool::globalInstance()->setMaxThreadCount(8);
    for (const char* stopAt : {"open contours", "naming"}) {
        SCOPED_TRACE(stopAt);
        VqMicroStructure analyser;
        fillMap(analyser);
        VqRunOptions options;
        options.progress = [stopAt](const char* stage, int, int) { return std::string(stage) != stopAt; };
        EXPECT_FALSE(analyser.run(options));
        for (auto list : outputLists)
            EXPECT_EQ((analyser.*list).getCount(), 0);
    }
}
