/*
 * Reads an IRAP classic grid as one stream of numbers: 19 of the header in fixed order, then one
 * value for each node. The header has to be read to its end before makeTextGrid, which judges the
 * announced node count by the text that remains. File and grid share the same node order, so
 * values go straight into storage.
 */
#include "mapio/read/IrapGrid.h"

#include "mapio/InputError.h"
#include "mapio/read/GridText.h"

namespace {

constexpr double irapBlank = 9999900.0;

} // namespace

bool looksLikeIrapClassic(const QByteArray& head)
{
    // Compares the text, so a file opening with "-996.0" is not recognised here, although the
    // reader's numeric check would accept it.
    return GridText::firstWord(head) == "-996";
}

SurfaceGrid readIrapClassic(const QByteArray& bytes, const QString& source)
{
    GridText text(bytes);
    double h[19];
    for (int i = 0; i < 19; ++i)
        if (!text.number(h[i]))
            throw InputError(QStringLiteral("%1: IRAP classic grid header cut short or not numbers (line %2); it "
                                            "holds 19 numbers").arg(source).arg(text.line()));
    // The far limits and the rotation origin stay unused: counts and spacing fix the extent, and
    // without rotation its origin has no effect.
    const double rows = h[1], dx = h[2], dy = h[3], xMin = h[4], yMin = h[6], columns = h[8], rotation = h[9];
    if (h[0] != -996.0)
        throw InputError(QStringLiteral("%1: not an IRAP classic grid (it begins with %2, not -996)").arg(source).arg(h[0]));
    if (rotation != 0.0)
        throw InputError(QStringLiteral("%1: IRAP classic grid rotated by %2 degrees; rotated grids are not supported")
                             .arg(source).arg(rotation));
    SurfaceGrid grid = makeTextGrid(columns, rows, xMin, yMin, dx, dy, source + QStringLiteral(": IRAP classic grid"), text);
    // With 3 columns, the sixth value (index 5) is column 2 of row 1.
    for (float& v : grid.values) {
        double d = 0.0;
        if (!text.number(d)) {
            // The element's offset in the storage is the number of values already read.
            const qint64 read = &v - grid.values.data();
            throw InputError(text.atEnd()
                                 ? QStringLiteral("%1: IRAP classic grid holds %2 of its %3 values").arg(source).arg(read)
                                       .arg(grid.values.size())
                                 : QStringLiteral("%1: IRAP classic grid value %2 (line %3) is not a number")
                                       .arg(source).arg(read + 1).arg(text.line()));
        }
        v = d == irapBlank || SurfaceGrid::isBlank(d) ? SurfaceGrid::blankValue : float(d);
    }
    if (!text.atEnd())
        throw InputError(QStringLiteral("%1: IRAP classic grid holds more than its %2 x %3 values (line %4)")
                             .arg(source).arg(grid.columns).arg(grid.rows).arg(text.line()));
    return grid;
}
