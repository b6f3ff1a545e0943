// Builds a tiny map with the exported classes, analyses it and checks that a
// closed high comes back named, also when the run reports its progress;
// exits non-zero on any mismatch. Includes only installed public headers.
#include "analysis/VqMicroStructure.h"
#include "analysis/VqRunOptions.h"
#include "geometry/VqPoint.h"
#include "geometry/VqVector.h"
#include "geometry/formatting.h"
#include "grid/VqTraps.h"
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

// A grid with a dome at `top` whose summit lies above 100, and one closed
// contour of value 100 around it. The grid is laid out as docs/formats.md
// says: the first node at (xMin, yMin), the upper ends one spacing beyond the
// last node, values row by row from the lowest y, the column fastest.
static void fillMap(VqMicroStructure& analyser, const VqPoint& top)
{
    double range[4] = {0, 1010, 0, 1010};
    int size[2] = {101, 101};
    double step[2] = {10, 10};
    double zRange[2] = {0, 200};
    analyser.setGridInfo(range, size, step, zRange);
    std::vector<float> values(101 * 101);
    for (int r = 0; r < 101; ++r)
        for (int c = 0; c < 101; ++c)
            values[c + r * 101] =
                float(90 + 20 * std::exp(-(std::pow(c * 10 - top.x, 2) + std::pow(r * 10 - top.y, 2)) / 10000));
    analyser.setZData(long(values.size()), values.data());

    VqPline* contour = new VqPline;
    contour->createEllipse(top, 150);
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
    // Off the centre, to the north-west: rows taken from the top down would
    // put the dome outside the contour.
    const VqPoint top(300, 700);
    fillMap(analyser, top);

    // The same analysis once more, reporting its stages as it goes.
    VqMicroStructure reporting;
    fillMap(reporting, top);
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
    if (found.getCount() == 1) {
        const char* name = found.getPline(0)->getName();
        check(std::strncmp(name, "c", 1) == 0, "structure named cp=/cn=");
        // The dome lies inside: a relief of most of its 20.
        int position = -1;
        double area = 0, relief = 0;
        check(std::sscanf(name + 3, "%d,%lf,%lf", &position, &area, &relief) == 3 && relief > 10,
              "the dome inside the contour (rows from the lowest y)");
    }
    analyser.clearMemory();

    // Traps on a grid of its own: a 3 x 3 dome whose rim is lowest at the
    // edge node (2, 0), at 5.
    const float dome[] = {9, 9, 5, 9, 9, 9, 3, 4, 3, 9, 9, 4, 1, 4, 9, 9, 3, 4, 3, 9, 9, 9, 9, 9, 9};
    VqSurfaceView view;
    view.values = dome;
    view.columns = view.rows = 5;
    const VqTrapTree traps(view, VqPlineList(), VqTrapOptions());
    const VqSpill spill = traps.spillOf(12, 4.5);
    check(spill.kind == VqSpill::OffMap && spill.level == 5 && spill.node == 2 && spill.nodeCount == 10,
          "a dome spills off the map at its rim's lowest edge node");
    check(traps.trapNodes(12, spill).size() == 10 && traps.pathToCrest(7).back() == 12,
          "the trap's nodes and the way down to the crest");
    return failures == 0 ? 0 : 1;
}
