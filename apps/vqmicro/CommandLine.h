#pragma once

#include "mapio/measure/Structures.h"
#include "mapio/options/RefinementOptions.h"

#include "analysis/VqRunOptions.h"

#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

class VqMicroStructure;

struct RunOptions
{
    QString grid;
    int band = 0; // --band: the raster's band, from 1 as GDAL's -b; 0: its only band
    QString contours;
    QString faults;
    QString out;
    // --overwrite: the results in an --out that holds anything are replaced;
    // without it such an --out is refused.
    bool overwrite = false;
    QString valueField;
    QString contourLayer;
    QString faultLayer;
    QString srs;
    bool contourGrid = false; // --interval given
    double interval = 0.0;
    double base = 0.0;
    ZPositive zPositive = ZPositive::Down;
    bool zPositiveGiven = false; // --z-positive given: the grid's own word does not decide
    double maxArea = std::numeric_limits<double>::infinity(); // the tool's filter on the results
    bool quiet = false;
    bool json = false;     // the summary table as JSON on stdout
    // Progress on stderr: true forces it, false switches it off; unset, it
    // shows when stderr is a terminal and the run is not quiet.
    std::optional<bool> progress;
    // Every refinement unless --plain, then the refinement options given.
    MapRefinements refinements = MapRefinements::all();
    // --traps: each closure's trap (spill point and level, column height,
    // area, volume, where it spills); --faults-seal: faults as barriers.
    bool traps = true;
    bool faultsSeal = true;
    int threads = 0;      // --threads: the analysis's threads; 0: every core
    bool pictures = true; // --no-picture clears it
    bool help = false;
};

struct SampleOptions
{
    QString out;
    int size = 0; // --size: nodes along each side of a large map; 0: the bundled sample
    bool help = false;
};

struct BatchOptions
{
    QString manifest;
    QString out;
    int jobs = 0; // 0: as many as the machine has cores, at most one per job
    bool force = false;
    bool plan = false;  // print the jobs as JSON, run nothing
    QString job;        // run only this job and print its record as JSON
    QString collect;    // merge the job folders after the records in this JSON file
    bool help = false;
};

// Parse the arguments after the command name; throw InputError naming the
// option and the problem. Parameters go straight into `analyser`.
RunOptions parseRunArguments(const QStringList& arguments, VqMicroStructure& analyser);
SampleOptions parseSampleArguments(const QStringList& arguments);
BatchOptions parseBatchArguments(const QStringList& arguments);
// Whether `name` (without the dashes) is an option of vqmicro run.
bool isRunOption(const QString& name);

QString mainHelp();
QString runHelp();
QString sampleHelp();
QString batchHelp();
