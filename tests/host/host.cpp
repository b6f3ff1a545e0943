// Builds a tiny map with the exported classes, analyses it and checks that a
// closed high comes back named; exits non-zero on any mismatch.
#include "analysis/analysis.h"
#include "geometry/geometry.h"
#include "grid/grid.h"
#include "polyline/polyline.h"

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

    // A grid with a dome at (500, 500) whose top lies above 100.
    VqMicroStructure analyser;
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

    // One closed contour of value 100 around the dome's top.
    VqPline* contour = new VqPline;
    contour->createEllipse(centre, 150);
    contour->closeTailPt();
    contour->setName("100");
    VqPlineList contours;
    contours.addPline(contour);
    analyser.setContourList(contours);

    check(analyser.run(), "run() on one contour");
    check(analyser.closedPositiveList.getCount() + analyser.closedNegativeList.getCount() == 1,
          "one closed structure");
    const VqPlineList& found = analyser.closedPositiveList.getCount() ? analyser.closedPositiveList
                                                                      : analyser.closedNegativeList;
    if (found.getCount() == 1)
        check(std::strncmp(found.getPline(0)->getName(), "c", 1) == 0, "structure named cp=/cn=");
    analyser.clearMemory();
    return failures == 0 ? 0 : 1;
}
