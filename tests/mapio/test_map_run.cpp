// VqMapIO's one run on a map, which every host calls: the inputs handed to
// the analyser, the larger structures dropped from a finished run before the
// lists are final, the measures with the run's z direction and refinements,
// and the host's hooks (progress, the final lists, the thread count).

#include "mapio/MapRun.h"
#include "mapio/SampleMap.h"
#include "mapio/grid/Contouring.h"
#include "mapio/grid/SurfaceGrid.h"
#include "mapio/measure/Structures.h"

#include "analysis/VqMicroStructure.h"
#include "polyline/VqPlineList.h"

#include <QStringList>
#include <QThreadPool>

#include <gdal_priv.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

// The map and its contours are built once for the suite and only read afterwards. A test hands
// pointers to them to runMap together with an analyser of its own, so the lists of one run never
// reach the next.
class MapRun : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // GDAL can open or create a dataset only through a registered driver, so registration
        // comes before the map is made.
        GDALAllRegister();
        map = new SampleMap(makeSampleMap());
        contours = new VqPlineList;
        contourGrid(map->grid, map->contourInterval, 0.0, *contours);
    }
    static void TearDownTestSuite()
    {
        delete contours;
        delete map;
    }

    static MapRunInputs sampleInputs()
    {
        // The fields not set here keep their defaults. The pointers are borrowed from the suite,
        // so a test may null or change a field of its copy without touching another test's inputs.
        MapRunInputs inputs;
        inputs.grid = &map->grid;
        inputs.contours = contours;
        inputs.faults = &map->faults;
        return inputs;
    }

    // The names of the structures, in list order.
    static QStringList namesOf(const QVector<Structure>& structures)
    {
        QStringList names;
        for (const Structure& s : structures)
            names << s.name;
        return names;
    }

    static SampleMap* map;
    static VqPlineList* contours;
};

SampleMap* MapRun::map = nullptr;
VqPlineList* MapRun::contours = nullptr;

TEST_F(MapRun, DropsTheLargerStructuresBeforeTheListsAreFinalAndMeasuresWhatIsLeft)
{
    struct Case
    {
        const char* what;
        bool refined;
        double maxArea;
    };
    // No area exceeds infinity, so those cases must drop nothing. The finite limit only tests
    // something because the sample map has at least one structure above it, which the check on
    // dropped demands.
    const Case cases[] = {
        {"plain, every structure kept", false, std::numeric_limits<double>::infinity()},
        {"plain, the larger dropped", false, 600000.0},
        {"refined, every structure kept", true, std::numeric_limits<double>::infinity()},
        {"refined, the larger dropped", true, 600000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapRunInputs inputs = sampleInputs();
        if (c.refined)
            inputs.refinements = VqRefinements::all();
        VqMicroStructure all;
        // This reference run comes before maxArea is set and so counts the structures without the
        // case's limit.
        const MapRunResults kept = runMap(all, inputs);
        inputs.maxArea = c.maxArea;
        int ready = 0;
        QStringList finalLists;
        VqMicroStructure analyser;
        // The hook is set after the reference run, so ready counts the second run alone. It
        // captures by reference: the counter, the list and the analyser must outlive that run.
        inputs.listsReady = [&](const VqMicroStructure& a) {
            ++ready;
            EXPECT_EQ(&a, &analyser);
            finalLists = namesOf(collectStructures(a));
        };
        const MapRunResults run = runMap(analyser, inputs);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(ready, 1);
        // The measures are those of the lists as the host was told they are
        // final, and of the analyser's lists as the run left them.
        EXPECT_EQ(namesOf(run.structures), finalLists);
        EXPECT_EQ(namesOf(run.structures), namesOf(collectStructures(analyser)));
        // Nothing may vanish uncounted: were 10 structures found and 3 dropped, 7 would have to be
        // left.
        EXPECT_EQ(run.structures.size() + run.dropped, kept.structures.size());
        if (c.maxArea < std::numeric_limits<double>::infinity())
            EXPECT_GT(run.dropped, 0);
        else
            EXPECT_EQ(run.dropped, 0);
        for (const Structure& s : run.structures) {
            ASSERT_TRUE(s.parsed) << s.name.toStdString();
            // A comparison with NaN is false, so this also fails for an area that was never
            // measured, even where the limit is infinite.
            EXPECT_LE(s.area, c.maxArea) << s.name.toStdString();
            EXPECT_FALSE(std::isnan(s.crestZ)) << s.name.toStdString();
        }
    }
}

TEST_F(MapRun, MeasuresWithTheRunsZDirectionAndRefinements)
{
    VqMicroStructure depths, elevations;
    MapRunInputs inputs = sampleInputs();
    const MapRunResults down = runMap(depths, inputs);
    inputs.zPositive = ZPositive::Up;
    const MapRunResults up = runMap(elevations, inputs);
    // The loop below pairs the structures by index, which needs the same names in the same order.
    // The check for an empty list keeps it from passing without comparing anything.
    ASSERT_EQ(namesOf(down.structures), namesOf(up.structures));
    ASSERT_FALSE(down.structures.isEmpty());
    for (int i = 0; i < down.structures.size(); ++i)
        EXPECT_NE(down.structures[i].high, up.structures[i].high) << down.structures[i].name.toStdString();

    // With the closures' shoulders dropped, the noses within reach of a
    // closure of their own class name it; without, none does.
    for (const bool shoulders : {true, false}) {
        SCOPED_TRACE(shoulders ? "shoulders dropped" : "shoulders kept");
        // Assigning the whole set replaces earlier settings, so it has to come before the two
        // fields set for this case.
        inputs.refinements = VqRefinements::all();
        inputs.refinements.dropClosureShoulders = shoulders;
        inputs.refinements.shoulderDistance = 1000.0;
        VqMicroStructure analyser;
        int plunges = 0;
        // The loop's range is a member of the returned temporary, which keeps the whole result
        // alive until the loop ends.
        for (const Structure& s : runMap(analyser, inputs).structures)
            plunges += !s.plungeOf.isEmpty();
        EXPECT_EQ(plunges > 0, shoulders);
    }
}

TEST_F(MapRun, ACancelledRunDropsNothingAndLeavesItsStagesListsEmpty)
{
    MapRunInputs inputs = sampleInputs();
    inputs.maxArea = 600000.0;
    int reports = 0;
    // Returning false asks the run to stop. strcmp gives 0 for equal strings, so the hook says go
    // on at other stages and stop at "naming".
    inputs.progress = [&reports](const char* stage, int, int) {
        ++reports;
        return std::strcmp(stage, "naming") != 0;
    };
    int ready = 0;
    inputs.listsReady = [&ready](const VqMicroStructure&) { ++ready; };
    VqMicroStructure analyser;
    const MapRunResults run = runMap(analyser, inputs);
    EXPECT_FALSE(run.finished);
    EXPECT_GT(reports, 0);
    // The hook was called although the run did not finish, so a host cannot take it as a sign of
    // completion.
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(run.dropped, 0);
    EXPECT_TRUE(run.structures.isEmpty());
    EXPECT_TRUE(collectStructures(analyser).isEmpty());
}

TEST_F(MapRun, WithoutFaultsNoStructureClosesAgainstOne)
{
    for (const bool withFaults : {true, false}) {
        SCOPED_TRACE(withFaults ? "faults" : "none");
        MapRunInputs inputs = sampleInputs();
        if (!withFaults)
            inputs.faults = nullptr;
        VqMicroStructure analyser;
        runMap(analyser, inputs);
        // A closure against a fault may be in either list, so the sum is 0 only when both are
        // empty.
        const int faultClosures = analyser.faultPositiveList.getCount() + analyser.faultNegativeList.getCount();
        EXPECT_EQ(faultClosures > 0, withFaults);
        EXPECT_EQ(analyser.faultList.getCount(), 0) << "the run consumes its copy of the faults";
    }
}

TEST_F(MapRun, SetsThePoolsThreadsWhenAsked)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int before = pool->maxThreadCount();
    // Each value differs from the one in force when it is set: from 8 threads the pool goes to 9
    // and then 1, from 1 it goes to 2 and then 1.
    const int others[] = {before + 1, 1};
    for (const int threads : others) {
        MapRunInputs inputs = sampleInputs();
        inputs.threads = threads;
        VqMicroStructure analyser;
        runMap(analyser, inputs);
        EXPECT_EQ(pool->maxThreadCount(), threads);
    }
    MapRunInputs inputs = sampleInputs();
    VqMicroStructure analyser;
    runMap(analyser, inputs); // 0 leaves the pool as it is
    EXPECT_EQ(pool->maxThreadCount(), 1);
    // The pool belongs to the whole process, so later tests would otherwise run on one thread. The
    // checks above are EXPECTs, which carry on after a failure and still let this line run.
    pool->setMaxThreadCount(before);
}

} // namespace
