#pragma once

// The text grid readers of VqMapIO on any bytes. A reader either refuses the
// text with an InputError or returns a grid whose values fill its shape.

#include "mapio/InputError.h"
#include "mapio/grid/SurfaceGrid.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using TextGridReader = SurfaceGrid (*)(const QByteArray& text, const QString& source);
using TextGridProbe = bool (*)(const QByteArray& head);

inline int fuzzTextGrid(const uint8_t* data, size_t size, TextGridProbe looksLike, TextGridReader read)
{
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    looksLike(text.left(256));
    try {
        const SurfaceGrid grid = read(text, QStringLiteral("fuzz"));
        if (grid.columns < 2 || grid.rows < 2 || grid.values.size() != qint64(grid.columns) * grid.rows)
            std::abort();
        double lowest = 0;
        double highest = 0;
        if (grid.valueRange(lowest, highest) && !(lowest <= highest))
            std::abort();
        if (grid.blankCount() > grid.values.size())
            std::abort();
    } catch (const InputError&) {
    }
    return 0;
}
