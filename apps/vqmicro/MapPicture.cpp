#include "MapPicture.h"

#include "mapio/InputError.h"
#include "mapio/grid/SurfaceGrid.h"
#include "mapio/styles/ListStyles.h"

#include "parallel/threadHandOff.h"

#include "polyline/VqDPlineRedundant.h"
#include "polyline/VqPlineList.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFuture>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <thread>
#include <vector>

using vq::handOff;
using vq::takeOver;

namespace {

constexpr int pictureWidth = 1600;
constexpr int legendWidth = 340;
constexpr int margin = 40;
constexpr int titleHeight = 50;
constexpr int footHeight = 66;

struct Style
{
    QColor fill;
    QColor line;
    Qt::BrushStyle pattern;
    Qt::PenStyle outline;
};

// The colours of a list's highs or lows, shared with the GeoPackage's layer
// styles: warm for highs, cool for lows, whatever the sign.
Style styleOf(const ResultList& list, bool high)
{
    const ListStyle& style = reliefStyle(list.row, high);
    return {QColor::fromRgba(style.fill), QColor(style.line), Qt::SolidPattern,
            style.dashed ? Qt::DashLine : Qt::SolidLine};
}

// Largest of 1, 2, 5 times a power of ten not above `v`.
double niceLength(double v)
{
    const double power = std::pow(10.0, std::floor(std::log10(v)));
    for (double step : {5.0, 2.0, 1.0})
        if (step * power <= v)
            return step * power;
    return power;
}

// Every text of the map in one typeface, at a size in pixels.
QFont mapFont(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    if (bold)
        font.setBold(true);
    return font;
}

QString lengthText(double length, const QString& unit)
{
    if (unit == QLatin1String("m") && length >= 1000.0)
        return QStringLiteral("%1 km").arg(length / 1000.0);
    return unit.isEmpty() ? QStringLiteral("%1 map units").arg(length) : QStringLiteral("%1 %2").arg(length).arg(unit);
}

class MapDrawing
{
public:
    MapDrawing(const MapScene& scene) : m_scene(scene)
    {
        const SurfaceGrid& g = *scene.grid;
        m_x0 = g.xMin;
        m_y0 = g.yMin;
        m_x1 = g.xMaxNode();
        m_y1 = g.yMaxNode();
        const double mapWidth = pictureWidth - legendWidth - 2 * margin;
        m_scale = mapWidth / (m_x1 - m_x0);
        const double mapHeight = (m_y1 - m_y0) * m_scale;
        m_map = QRectF(margin, margin + titleHeight, mapWidth, mapHeight);
        m_size = QSize(pictureWidth, int(std::ceil(m_map.bottom() + footHeight)));
        m_surface = surfaceImage();
    }

    QSize size() const { return m_size; }

    void draw(QPainter& p) const
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRectF(QPointF(0, 0), QSizeF(m_size)), Qt::white);
        p.fillRect(m_map, QColor(250, 248, 240));
        drawSurface(p);
        p.save();
        p.setClipRect(m_map.adjusted(-1, -1, 1, 1));
        drawLines(p, *m_scene.contours, QPen(QColor(150, 150, 150), 0.7));
        drawStructures(p);
        drawLines(p, *m_scene.faults, QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.restore();
        p.setPen(QPen(Qt::black, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(m_map);
        drawTitle(p);
        drawScaleBar(p);
        // The traps last, over the rest of the map: everything else is
        // painted while the traps are being measured.
        if (m_scene.traps) {
            if (m_scene.awaitTraps)
                m_scene.awaitTraps();
            p.save();
            p.setClipRect(m_map.adjusted(-1, -1, 1, 1));
            drawTraps(p);
            p.restore();
        }
        drawLegend(p);
    }

private:
    QPointF toPicture(double x, double y) const
    {
        return {m_map.left() + (x - m_x0) * m_scale, m_map.top() + (m_y1 - y) * m_scale};
    }

    // The polyline in picture coordinates, thinned (Douglas–Peucker) to a
    // quarter pixel: the nodes dropped would move no line by a visible
    // amount, and a map of millions of contour nodes draws about as fast as
    // a small one.
    QPolygonF polygonOf(const VqPline& pline) const
    {
        return thinned(pline.getCount(), [&](int i) { return toPicture(pline[i].x, pline[i].y); });
    }

    // The same for points in map coordinates (the traps' rings and paths).
    QPolygonF picturePolygon(const QVector<QPointF>& points) const
    {
        return thinned(int(points.size()), [&](int i) { return toPicture(points[i].x(), points[i].y()); });
    }

    // The n points at(i), in picture coordinates, thinned to a quarter pixel.
    template <typename At>
    static QPolygonF thinned(int n, const At& at)
    {
        std::vector<double> xs(n), ys(n);
        std::vector<int> marks(n);
        for (int i = 0; i < n; ++i) {
            const QPointF q = at(i);
            xs[i] = q.x();
            ys[i] = q.y();
            marks[i] = i;
        }
        int kept = n;
        if (n > 2) {
            VqDPlineRedundant thinning(xs.data(), ys.data(), n, marks.data());
            thinning.execute(0.25);
            kept = thinning.getMarkNum();
        }
        QPolygonF polygon;
        polygon.reserve(kept);
        for (int k = 0; k < kept; ++k)
            polygon << QPointF(xs[marks[k]], ys[marks[k]]);
        return polygon;
    }

    // Pale shading of the grid values, low to high; blank nodes stay clear.
    static QColor shade(double t)
    {
        const QColor low(255, 246, 222), high(196, 214, 232);
        return QColor::fromRgbF(low.redF() + t * (high.redF() - low.redF()),
                                low.greenF() + t * (high.greenF() - low.greenF()),
                                low.blueF() + t * (high.blueF() - low.blueF()));
    }

    // The shaded surface at the picture's own resolution: one pixel of the
    // map frame per image pixel, its colour from the grid value at the
    // pixel's centre, interpolated between the four nodes around it; where
    // one of them is blank, the nearest node's, and blank nodes stay clear.
    // Built once for every target the drawing goes to.
    QImage surfaceImage() const
    {
        const SurfaceGrid& g = *m_scene.grid;
        double lowest = 0.0, highest = 0.0;
        if (!g.valueRange(lowest, highest) || highest <= lowest)
            return QImage();
        // Node (c, r) is the centre of its cell, which the shading covers.
        const QRectF cells(toPicture(g.xMin - 0.5 * g.dx, g.yMaxNode() + 0.5 * g.dy),
                           toPicture(g.xMaxNode() + 0.5 * g.dx, g.yMin - 0.5 * g.dy));
        const QRect pixels = cells.intersected(m_map).toAlignedRect();
        if (pixels.isEmpty())
            return QImage();
        QImage image(pixels.size(), QImage::Format_ARGB32);
        image.setOffset(pixels.topLeft());
        const double range = highest - lowest;
        // Rows in parallel, each writing its own scan line; the pixels are
        // reached once here, since every scanLine() call would count a detach.
        // The rows go out on threads of the drawing's own, as many as Qt's
        // pool runs: the pool is busy with the structures' measures and traps
        // meanwhile, and threads started and joined here order what they
        // write before the image is used, for ThreadSanitizer too.
        uchar* const bits = image.bits();
        const qsizetype bytesPerLine = image.bytesPerLine();
        std::atomic<int> nextRow{0};
        const auto shadeRows = [&] {
            for (int py = nextRow++; py < pixels.height(); py = nextRow++)
                shadeRow(py, pixels, bits, bytesPerLine, lowest, range);
        };
        const int workers = std::max(1, std::min(QThreadPool::globalInstance()->maxThreadCount(), pixels.height()));
        std::vector<std::thread> helpers;
        for (int t = 1; t < workers; ++t)
            helpers.emplace_back(shadeRows);
        shadeRows();
        for (std::thread& helper : helpers)
            helper.join();
        return image;
    }

    // One scan line of the shading: pixel row `py` of `pixels`, the image's
    // bits at `bits`.
    void shadeRow(int py, const QRect& pixels, uchar* bits, qsizetype bytesPerLine, double lowest,
                  double range) const
    {
        const SurfaceGrid& g = *m_scene.grid;
        const double y = m_y1 - (pixels.top() + py + 0.5 - m_map.top()) / m_scale;
        const double row = std::max(0.0, std::min((y - g.yMin) / g.dy, g.rows - 1.0));
        const int r0 = std::max(0, std::min(int(row), g.rows - 2));
        const int r1 = std::min(r0 + 1, g.rows - 1);
        const double fy = row - r0;
        auto* line = reinterpret_cast<QRgb*>(bits + py * bytesPerLine);
        for (int px = 0; px < pixels.width(); ++px) {
            const double x = m_x0 + (pixels.left() + px + 0.5 - m_map.left()) / m_scale;
            const double column = std::max(0.0, std::min((x - g.xMin) / g.dx, g.columns - 1.0));
            const int c0 = std::max(0, std::min(int(column), g.columns - 2));
            const int c1 = std::min(c0 + 1, g.columns - 1);
            const double fx = column - c0;
            const float v00 = g.at(c0, r0), v10 = g.at(c1, r0), v01 = g.at(c0, r1), v11 = g.at(c1, r1);
            double v;
            if (SurfaceGrid::isBlank(v00) || SurfaceGrid::isBlank(v10) || SurfaceGrid::isBlank(v01)
                || SurfaceGrid::isBlank(v11)) {
                v = g.at(fx < 0.5 ? c0 : c1, fy < 0.5 ? r0 : r1);
                if (SurfaceGrid::isBlank(v)) {
                    line[px] = qRgba(0, 0, 0, 0);
                    continue;
                }
            } else {
                v = (1 - fy) * ((1 - fx) * v00 + fx * v10) + fy * ((1 - fx) * v01 + fx * v11);
            }
            line[px] = shade((v - lowest) / range).rgb();
        }
    }

    void drawSurface(QPainter& p) const
    {
        if (m_surface.isNull())
            return;
        p.save();
        p.setClipRect(m_map);
        p.drawImage(m_surface.offset(), m_surface);
        p.restore();
    }

    void drawLines(QPainter& p, const VqPlineList& lines, const QPen& pen) const
    {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        for (const VqPline* line : lines.plines)
            if (line)
                p.drawPolyline(polygonOf(*line));
    }

    // Each structure filled by its class and labelled with its name's prefix
    // and index ("cp0"), the key into summary.csv and structures.gpkg.
    void drawStructures(QPainter& p) const
    {
        for (const Structure& s : m_scene.structures) {
            const Style style = styleOf(*s.list, s.high);
            p.setPen(QPen(style.line, 1.4, style.outline));
            p.setBrush(QBrush(style.fill, style.pattern));
            p.drawPolygon(polygonOf(*s.outline));
        }
        const QFont font = mapFont(11);
        p.setFont(font);
        const QFontMetricsF metrics(font);
        for (const Structure& s : m_scene.structures) {
            if (!s.parsed)
                continue;
            const QString label = QLatin1String(s.list->prefix()) + QString::number(s.listIndex);
            const QPointF centre = polygonOf(*s.outline).boundingRect().center();
            p.setPen(styleOf(*s.list, s.high).line.darker(130));
            p.drawText(centre + QPointF(-metrics.horizontalAdvance(label) / 2, metrics.ascent() / 2), label);
        }
    }

    // Each trap's outline over a pale wash, its spill path and, on top, each
    // spill point as a ring: where a trap at its fullest lets go.
    void drawTraps(QPainter& p) const
    {
        const QColor line(trapStyle.line), path(trapStyle.path);
        p.setPen(QPen(line, 1.0));
        p.setBrush(QColor::fromRgba(trapStyle.fill));
        for (const TrapShape& shape : m_scene.trapShapes) {
            QPainterPath outline;
            outline.setFillRule(Qt::OddEvenFill);
            for (const QVector<QPolygonF>& rings : shape.polygons)
                for (const QPolygonF& ring : rings)
                    outline.addPolygon(picturePolygon(ring));
            p.drawPath(outline);
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(path, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (const TrapShape& shape : m_scene.trapShapes)
            if (shape.spillPath.size() >= 2)
                p.drawPolyline(picturePolygon(shape.spillPath));
        p.setPen(QPen(path, 1.8));
        p.setBrush(Qt::white);
        for (const QPointF& spill : m_scene.spillPoints)
            p.drawEllipse(toPicture(spill.x(), spill.y()), 4.0, 4.0);
    }

    void drawTitle(QPainter& p) const
    {
        p.setFont(mapFont(22, true));
        p.setPen(Qt::black);
        p.drawText(QPointF(margin, margin + 24), m_scene.title);
    }

    void drawScaleBar(QPainter& p) const
    {
        const double length = niceLength((m_x1 - m_x0) / 5.0);
        const double width = length * m_scale;
        const double y = m_map.bottom() + 40;
        const double x = m_map.left();
        p.setPen(QPen(Qt::black, 1.0));
        for (int i = 0; i < 4; ++i)
            p.fillRect(QRectF(x + i * width / 4, y, width / 4, 8), i % 2 ? Qt::white : Qt::black);
        p.drawRect(QRectF(x, y, width, 8));
        QFont font = mapFont(14);
        p.setFont(font);
        p.drawText(QPointF(x, y - 6), QStringLiteral("0"));
        const QString label = lengthText(length, m_scene.unit);
        p.drawText(QPointF(x + width - QFontMetricsF(font).horizontalAdvance(label) / 2, y - 6), label);
        // The grid extent, the corners of the map frame.
        const QString extent = QStringLiteral("grid extent x %1 to %2, y %3 to %4")
                                   .arg(m_x0, 0, 'f', 0).arg(m_x1, 0, 'f', 0).arg(m_y0, 0, 'f', 0).arg(m_y1, 0, 'f', 0);
        p.drawText(QPointF(x + width + 40, y + 8), extent);
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(QColor(80, 80, 80));
        p.drawText(QPointF(m_map.left(), m_map.bottom() + 16), QStringLiteral("(%1, %2)").arg(m_x0, 0, 'f', 0).arg(m_y0, 0, 'f', 0));
        const QString topRight = QStringLiteral("(%1, %2)").arg(m_x1, 0, 'f', 0).arg(m_y1, 0, 'f', 0);
        p.drawText(QPointF(m_map.right() - QFontMetricsF(font).horizontalAdvance(topRight), m_map.top() - 6), topRight);
    }

    void drawLegend(QPainter& p) const
    {
        const double x = m_map.right() + 30;
        double y = m_map.top() + 10;
        const QFont heading = mapFont(16, true);
        const QFont font = mapFont(14);

        p.setFont(heading);
        p.setPen(Qt::black);
        p.drawText(QPointF(x, y + 14), QStringLiteral("Structures"));
        y += 32;
        p.setFont(font);
        for (const ResultList& list : resultLists) {
            const bool high = listDrawnHigh(list, m_scene.structures);
            const Style style = styleOf(list, high);
            const int count = int(std::count_if(m_scene.structures.begin(), m_scene.structures.end(),
                                                [&](const Structure& s) { return s.list == &list; }));
            p.setPen(QPen(style.line, 1.4, style.outline));
            p.setBrush(QBrush(style.fill, style.pattern));
            p.drawRect(QRectF(x, y, 30, 18));
            p.setPen(Qt::black);
            p.drawText(QPointF(x + 42, y + 14), QStringLiteral("%1 %2 (%3, %4)")
                                                    .arg(QLatin1String(list.kindText()),
                                                         QLatin1String(high ? "highs" : "lows"),
                                                         QLatin1String(list.classText())).arg(count));
            y += 28;
        }
        y += 16;
        p.setFont(heading);
        p.drawText(QPointF(x, y + 14), QStringLiteral("Map"));
        y += 32;
        p.setFont(font);
        p.setPen(QPen(QColor(150, 150, 150), 1.0));
        p.drawLine(QPointF(x, y + 9), QPointF(x + 30, y + 9));
        p.setPen(Qt::black);
        p.drawText(QPointF(x + 42, y + 14), QStringLiteral("contour (%1)").arg(m_scene.contours->getCount()));
        y += 28;
        p.setPen(QPen(Qt::black, 2.2));
        p.drawLine(QPointF(x, y + 9), QPointF(x + 30, y + 9));
        p.setPen(Qt::black);
        p.drawText(QPointF(x + 42, y + 14), QStringLiteral("fault (%1)").arg(m_scene.faults->getCount()));
        y += 28;
        if (m_scene.traps) {
            p.setPen(QPen(QColor(trapStyle.line), 1.0));
            p.setBrush(QColor::fromRgba(trapStyle.fill));
            p.drawRect(QRectF(x, y, 30, 18));
            p.setPen(Qt::black);
            p.drawText(QPointF(x + 42, y + 14), QStringLiteral("trap at its spill level (%1)")
                                                    .arg(m_scene.trapShapes.size()));
            y += 28;
            p.setPen(QPen(QColor(trapStyle.path), 1.8));
            p.drawLine(QPointF(x, y + 9), QPointF(x + 30, y + 9));
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(x, y + 9), 4.0, 4.0);
            p.setPen(Qt::black);
            p.drawText(QPointF(x + 42, y + 14), QStringLiteral("spill point (%1) and path").arg(m_scene.spillPoints.size()));
            y += 28;
        }
        double lowest = 0.0, highest = 0.0;
        m_scene.grid->valueRange(lowest, highest);
        QLinearGradient ramp(QPointF(x, 0), QPointF(x + 30, 0));
        ramp.setColorAt(0.0, shade(0.0));
        ramp.setColorAt(1.0, shade(1.0));
        p.setPen(QPen(Qt::black, 1.0));
        p.setBrush(ramp);
        p.drawRect(QRectF(x, y, 30, 18));
        p.drawText(QPointF(x + 42, y + 14), QStringLiteral("grid value %1 to %2").arg(lowest, 0, 'f', 0).arg(highest, 0, 'f', 0));
        y += 22;
        p.drawText(QPointF(x + 42, y + 14), QStringLiteral("%1 x %2 nodes, spacing %3")
                                                .arg(m_scene.grid->columns).arg(m_scene.grid->rows)
                                                .arg(m_scene.grid->dx));
        y += 40;
        p.setPen(QColor(80, 80, 80));
        p.drawText(QPointF(x, y), QStringLiteral("warm: highs, cool: lows;"));
        p.drawText(QPointF(x, y + 18), m_scene.zPositive == ZPositive::Down
                                           ? QStringLiteral("z is depth, positive down")
                                           : QStringLiteral("z is elevation, positive up"));
        p.drawText(QPointF(x, y + 36), QStringLiteral("(positive, negative: the library's class)"));
    }

    const MapScene& m_scene;
    double m_x0, m_y0, m_x1, m_y1, m_scale;
    QRectF m_map;
    QSize m_size;
    QImage m_surface;
};

// The raster picture, on a pool thread: takes the drawing over from the
// caller (token: the drawing) and hands the encoded bytes back in `png`
// (token: the bytes).
void drawPng(const MapDrawing* drawing, QSize size, QByteArray* png)
{
    takeOver(drawing);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(3780); // 96 dpi, as the drawing assumes
    image.setDotsPerMeterY(3780);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        drawing->draw(painter);
    }
    QBuffer buffer(png);
    buffer.open(QIODevice::WriteOnly);
    // zlib's fastest levels: a tenth larger, several times faster to write.
    image.save(&buffer, "PNG", 80);
    handOff(png);
}

} // namespace

MapPictures drawMapPictures(const MapScene& scene)
{
    // Drawn once per target: a recorded picture would carry the surface
    // image as PNG and decode it at every replay. The raster picture is drawn
    // and encoded on a pool thread while the SVG is drawn here; the two take
    // about as long.
    const MapDrawing drawing(scene);
    const QSize size = drawing.size();
    // The typeface at every size the map writes in is loaded here, before
    // the raster thread starts: Qt's font database, which both drawings read,
    // is then filled by this thread, and the hand-off below orders it before
    // the raster thread's reads (ThreadSanitizer does not see Qt's own lock).
    {
        QImage scratch(8, 8, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&scratch);
        for (const QFont& font : {mapFont(11), mapFont(12), mapFont(14), mapFont(16, true), mapFont(22, true)}) {
            painter.setFont(font);
            painter.drawText(QPointF(0, 8), QStringLiteral("0 (a)"));
        }
    }

    MapPictures pictures;
    handOff(&drawing);
    QFuture<void> png = QtConcurrent::run(drawPng, &drawing, size, &pictures.png);

    QBuffer svgBuffer(&pictures.svg);
    QSvgGenerator svg;
    svg.setOutputDevice(&svgBuffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setResolution(96);
    svg.setTitle(scene.title);
    svg.setDescription(QStringLiteral("Micro-structures found by vqmicro"));
    {
        QPainter painter(&svg);
        drawing.draw(painter);
    }
    png.waitForFinished();
    takeOver(&pictures.png);
    return pictures;
}

void writeFile(const QByteArray& bytes, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw OutputError(QStringLiteral("%1: cannot write").arg(path));
}
