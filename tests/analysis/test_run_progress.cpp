#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"
#include "polyline/VqPlineList.h"

#include "mapFixtures.h"

#include <gtest/gtest.h>

#include <QString>
#include <QThread>

#include <cmath>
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
    EXPECT_EQ(stages, (std::vector<std::string>{"filtering", "closed contours", "open contours", "naming"}));
    EXPECT_EQ(reports.back().done, reports.back().total);
}

TEST(RunProgress, CancelInAnyStageEndsTheRunWithoutResults)
{
    for (const char* stopAt : {"filtering", "closed contours", "open contours", "naming"}) {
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
