// Builds a tiny map with the exported classes, analyses it and checks that a
// closed high comes back named, also when the run reports its progress;
// exits non-zero on any mismatch. Includes only installed public headers.
#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"
#include "geometry/VqPoint.h"
#include "geometry/VqVector.h"
#include "geometry/formatting.h"
#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include <QDataStream>
#include <QByteArray>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

static int failures = 0;

static void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "host: %s\n", what);
        ++failures;
    }
}

// A grid with a dome at `centre` (500, 500) whose top lies above 100, and one
// closed contour of value 100 around the top.
static void fillMap(VqMicroStructure& analyser, const VqPoint& centre)
{
    double range[4] = {0, 1000, 0, 1000};
    int size[2] = {101, 101};
    double step[2] = {10, 10};
    double zRange[2] = {0, 200};
    analyser.setGridInfo(range, size, step, zRange);
    std::vector<float> values(101 * 101);
    for (int r = 0; r < 101; ++r)
        for (int c = 0; c < 101; ++c)
            values[c + r * 101] = float(90 + 20 * std::exp(-(std::pow(c * 10 - 500.0, 2) + std::pow(r * 10 - 500.0, 2)) / 40000));
    analyser.setZData(long(values.size()), values.data());

    VqPline* contour = new VqPline;
    contour->createEllipse(centre, 150);
    contour->closeTailPt();
    contour->setName("100");
    VqPlineList contours;
    contours.addPline(contour);
    analyser.setContourList(contours);
}

int main()
{
    // Geometry values a host builds itself.
    VqPoint centre(500, 500);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << centre;
    }
    check(bytes.size() == 80, "point stream record is 80 bytes");
    check(ToString(2.5, 1) == "2.5", "ToString");
    check((VqVector(1, 2, 3, true) + VqVector::nullVector).getX() == 1, "vector arithmetic");

    VqMicroStructure analyser;
    fillMap(analyser, centre);

    // The same analysis once more, reporting its stages as it goes.
    VqMicroStructure reporting;
    fillMap(reporting, centre);
    int reports = 0;
    bool named = false;
    VqRunOptions options;
    options.progress = [&](const char* stage, int done, int total) {
        ++reports;
        named = named || std::strcmp(stage, "naming") == 0;
        return done >= 0 && done <= total;
    };
    check(reporting.run(options), "run(options) on one contour");
    check(reports > 0 && named, "progress reported up to the naming");

    check(analyser.run(), "run() on one contour");
    check(reporting.closedPositiveList.getCount() == analyser.closedPositiveList.getCount()
              && reporting.closedNegativeList.getCount() == analyser.closedNegativeList.getCount(),
          "progress reports change no result");
    check(analyser.closedPositiveList.getCount() + analyser.closedNegativeList.getCount() == 1,
          "one closed structure");
    const VqPlineList& found = analyser.closedPositiveList.getCount() ? analyser.closedPositiveList
                                                                      : analyser.closedNegativeList;
    if (found.getCount() == 1)
        check(std::strncmp(found.getPline(0)->getName(), "c", 1) == 0, "structure named cp=/cn=");
    analyser.clearMemory();
    return failures == 0 ? 0 : 1;
}
