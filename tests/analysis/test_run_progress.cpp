#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"
#include "polyline/VqPlineList.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

#include <QString>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// Three V-shaped open contours of a nose plunging towards -y, and one closed
// contour around a dome on its flank, so that every stage has work.
void fillMap(VqMicroStructure& analyser)
{
    VqPlineList contours;
    for (double apexY : {-2000.0, 0.0, 2000.0}) {
        Points v;
        for (double x = -4000; x <= 4000; x += 100)
            v.emplace_back(x, apexY + std::fabs(x));
        contours.addPline(makePline(v, QString::number(100 - 0.02 * apexY).toLatin1().constData()));
    }
    contours.addPline(makeSquare(2500, 4000, 600, "150"));
    analyser.setContourList(contours);
    setSurface(analyser, -5000, -3000, 50, 201, 261, [](double x, double y) {
        const double dx = x - 2800, dy = y - 4300;
        return 100 + 0.02 * (y - std::fabs(x)) + 30 * std::exp(-(dx * dx + dy * dy) / (2 * 300.0 * 300.0));
    });
}

struct Report
{
    std::string stage;
    int done, total;
};

// Rows of sawtooth contours, each tooth a right-angled bend, the rows closer
// than a bend piece is long: every bend piece overlaps its neighbours along
// its contour and across, so that the pieces make a few large groups whose
// merging is by far the longest stage, as on a rugged map.
void fillSawtoothMap(VqMicroStructure& analyser)
{
    constexpr double kTooth = 1000, kRows = 12, kRowSpacing = 200, kWidth = 12000;
    const auto tooth = [](double x) { return kTooth / 2 * std::fabs(std::fmod(x / kTooth, 1.0) * 2 - 1); };
    VqPlineList contours;
    for (int k = 0; k < kRows; ++k) {
        Points row;
        for (double x = 0; x <= kWidth; x += kTooth / 20)
            row.emplace_back(x, 1000 + k * kRowSpacing + tooth(x));
        contours.addPline(makePline(row, QString::number(10 * k).toLatin1().constData()));
    }
    analyser.setContourList(contours);
    setSurface(analyser, -500, -500, 50, int(kWidth / 50) + 21, int((kRows * kRowSpacing + 3000) / 50),
               [&tooth](double x, double y) { return (y - 1000 - tooth(x)) / kRowSpacing * 10; });
}

// The host's view of one run: when each report came, and when run() returned.
struct TimedRun
{
    using Clock = std::chrono::steady_clock;
    struct Mark
    {
        std::string stage;
        Clock::time_point at;
    };

    std::vector<Mark> marks;
    Clock::time_point start, end;
    bool finished = false;

    double seconds(Clock::time_point from, Clock::time_point to) const
    {
        return std::chrono::duration<double>(to - from).count();
    }
    double total() const { return seconds(start, end); }
    // The longest the host waited for the run's next word: between two
    // reports, before the first or after the last.
    double largestGap() const
    {
        double gap = 0;
        Clock::time_point last = start;
        for (const Mark& m : marks) {
            gap = std::max(gap, seconds(last, m.at));
            last = m.at;
        }
        return std::max(gap, seconds(last, end));
    }
    // Each stage's time, from its first report to the next stage's.
    std::map<std::string, double> stageSeconds() const
    {
        std::map<std::string, double> times;
        for (std::size_t i = 0; i < marks.size(); ++i)
            times[marks[i].stage] += seconds(marks[i].at, i + 1 < marks.size() ? marks[i + 1].at : end);
        return times;
    }
};

// Runs the sawtooth map with the rounded-nose refinement; `cancel` is asked
// at each report whether the host cancels there.
TimedRun runSawtooth(const std::function<bool(const TimedRun&, const char* stage, int done)>& cancel)
{
    VqMicroStructure analyser;
    fillSawtoothMap(analyser);
    TimedRun run;
    VqRunOptions options;
    options.refinements.findRoundedNoses = true;
    options.progress = [&](const char* stage, int done, int) {
        run.marks.push_back({stage, TimedRun::Clock::now()});
        return !cancel(run, stage, done);
    };
    run.start = TimedRun::Clock::now();
    run.finished = analyser.run(options);
    run.end = TimedRun::Clock::now();
    return run;
}

VqPlineList VqMicroStructure::*const outputLists[] = {
    &VqMicroStructure::closedPositiveList, &VqMicroStructure::closedNegativeList,
    &VqMicroStructure::faultPositiveList,  &VqMicroStructure::faultNegativeList,
    &VqMicroStructure::openPositiveList,   &VqMicroStructure::openNegativeList,
};

std::vector<QStringList> namesOfAll(const VqMicroStructure& analyser)
{
    std::vector<QStringList> names;
    for (auto list : outputLists)
        names.push_back(namesOf(analyser.*list));
    return names;
}

} // namespace

TEST(RunProgress, ReportsEveryStageInOrderOnTheCallersThreadAndChangesNoResult)
{
    VqMicroStructure plain;
    fillMap(plain);
    ASSERT_TRUE(plain.run());

    VqMicroStructure watched;
    fillMap(watched);
    std::vector<Report> reports;
    bool onCallersThread = true;
    QThread* const caller = QThread::currentThread();
    VqRunOptions options;
    options.progress = [&](const char* stage, int done, int total) {
        onCallersThread = onCallersThread && QThread::currentThread() == caller;
        reports.push_back({stage, done, total});
        return true;
    };
    ASSERT_TRUE(watched.run(options));

    EXPECT_TRUE(onCallersThread);
    EXPECT_EQ(namesOfAll(watched), namesOfAll(plain));
    for (auto list : outputLists) {
        const VqPlineList& a = watched.*list;
        const VqPlineList& b = plain.*list;
        ASSERT_EQ(a.getCount(), b.getCount());
        for (int i = 0; i < a.getCount(); ++i)
            EXPECT_EQ(pointsOf(*a.getPline(i)), pointsOf(*b.getPline(i)));
    }
    ASSERT_FALSE(plain.closedPositiveList.plines.isEmpty() && plain.closedNegativeList.plines.isEmpty());
    ASSERT_FALSE(plain.openPositiveList.plines.isEmpty() && plain.openNegativeList.plines.isEmpty());

    // Stages in pipeline order (no faults: no fault stage), each from 0 to its total.
    std::vector<std::string> stages;
    for (const Report& r : reports) {
        if (stages.empty() || stages.back() != r.stage) {
            EXPECT_EQ(r.done, 0) << r.stage;
            stages.push_back(r.stage);
        }
        EXPECT_LE(r.done, r.total) << r.stage;
    }
    EXPECT_EQ(stages,
              (std::vector<std::string>{"filtering", "closed contours", "open contours", "outlines", "naming"}));
    EXPECT_EQ(reports.back().done, reports.back().total);
}

TEST(RunProgress, CancelInAnyStageEndsTheRunWithoutResults)
{
    for (const char* stopAt : {"filtering", "closed contours", "open contours", "outlines", "naming"}) {
        SCOPED_TRACE(stopAt);
        VqMicroStructure analyser;
        fillMap(analyser);
        analyser.openPositiveList.addPline(makePline({{0, 0}, {1, 1}})); // left from an earlier run
        int reportsAfterCancel = 0;
        bool cancelled = false;
        VqRunOptions options;
        options.progress = [&](const char* stage, int done, int) {
            if (cancelled)
                ++reportsAfterCancel;
            cancelled = cancelled || (std::string(stage) == stopAt && done == 0);
            return !cancelled;
        };
        EXPECT_FALSE(analyser.run(options));
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(reportsAfterCancel, 0);
        for (auto list : outputLists)
            EXPECT_EQ((analyser.*list).getCount(), 0);
        // The inputs are consumed as by a finished run.
        EXPECT_EQ(analyser.contourList.getCount(), 0);
        EXPECT_EQ(analyser.grid->values, nullptr);
    }
}

// The host hears of the run however long a stage takes, and a cancel takes
// effect within a report interval of work, in every stage: measured on the
// sawtooth map, whose merging stage is most of the run, on one thread
// (every item on the caller's) and on four (the caller waiting for the
// pool's). The bounds are shares of the run and its stages as measured, so
// that a slow or loaded machine (a sanitizer build on two cores) stretches
// both sides.
TEST(RunProgress, ReportsThroughLongStagesAndACancelInAnyOfThemEndsTheRunAtOnce)
{
    const int threadsBefore = QThreadPool::globalInstance()->maxThreadCount();
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        const TimedRun whole = runSawtooth([](const TimedRun&, const char*, int) { return false; });
        ASSERT_TRUE(whole.finished);
        const std::map<std::string, double> stages = whole.stageSeconds();
        std::vector<std::string> names;
        for (const TimedRun::Mark& m : whole.marks)
            if (names.empty() || names.back() != m.stage)
                names.push_back(m.stage);
        EXPECT_EQ(names, (std::vector<std::string>{"filtering", "closed contours", "open contours", "outlines",
                                                   "rounded noses", "rounded nose outlines", "naming"}));
        // The map does what it is for: merging is most of the run.
        ASSERT_GT(stages.at("outlines") + stages.at("rounded nose outlines"), 0.5 * whole.total());
        std::printf("%d threads: run %.3f s, largest gap %.3f s\n", threads, whole.total(), whole.largestGap());
        EXPECT_LT(whole.largestGap(), std::max(0.2, whole.total() / 10));

        // Each stage cancelled at its second report (at its only one when it
        // makes one), a report interval into it: the run returns, without
        // results, within a quarter of the stage's time (or a few report
        // intervals, for the short ones), where the stage would have gone on
        // for most of it.
        std::map<std::string, int> reportsOf;
        for (const TimedRun::Mark& m : whole.marks)
            ++reportsOf[m.stage];
        for (const std::string& stage : names) {
            SCOPED_TRACE(stage);
            const int cancelAt = std::min(2, reportsOf[stage]);
            int reportsInStage = 0;
            const TimedRun cancelled = runSawtooth(
                [&](const TimedRun&, const char* now, int) { return now == stage && ++reportsInStage == cancelAt; });
            EXPECT_FALSE(cancelled.finished);
            ASSERT_EQ(reportsInStage, cancelAt);
            // Nothing more reached the host.
            EXPECT_EQ(cancelled.marks.back().stage, stage);
            const double latency = cancelled.seconds(cancelled.marks.back().at, cancelled.end);
            std::printf("  cancel in %s: %.3f s\n", stage.c_str(), latency);
            EXPECT_LT(latency, std::max(0.15, stages.at(stage) / 4));
        }
    }
    QThreadPool::globalInstance()->setMaxThreadCount(threadsBefore);
}
