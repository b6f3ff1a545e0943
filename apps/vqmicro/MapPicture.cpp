#include "MapPicture.h"

#include "InputError.h"
#include "SurfaceGrid.h"

#include "polyline/VqPlineList.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QSvgGenerator>

#include <cmath>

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

// The list's colours, shared with the GeoPackage's layer styles.
Style styleOf(const ResultList& list)
{
    return {QColor::fromRgba(list.style.fill), QColor(list.style.line), Qt::SolidPattern,
            list.style.dashed ? Qt::DashLine : Qt::SolidLine};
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
        drawLegend(p);
    }

private:
    QPointF toPicture(double x, double y) const
    {
        return {m_map.left() + (x - m_x0) * m_scale, m_map.top() + (m_y1 - y) * m_scale};
    }

    QPolygonF polygonOf(const VqPline& pline) const
    {
        QPolygonF polygon;
        polygon.reserve(pline.getCount());
        for (int i = 0; i < pline.getCount(); ++i)
            polygon << toPicture(pline.getAtPt(i).x, pline.getAtPt(i).y);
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

    void drawSurface(QPainter& p) const
    {
        const SurfaceGrid& g = *m_scene.grid;
        double lowest = 0.0, highest = 0.0;
        if (!g.valueRange(lowest, highest) || highest <= lowest)
            return;
        QImage image(g.columns, g.rows, QImage::Format_ARGB32);
        for (int r = 0; r < g.rows; ++r) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(g.rows - 1 - r));
            for (int c = 0; c < g.columns; ++c) {
                const float v = g.at(c, r);
                line[c] = SurfaceGrid::isBlank(v) ? qRgba(0, 0, 0, 0) : shade((v - lowest) / (highest - lowest)).rgb();
            }
        }
        // Node (c, r) is the centre of its pixel.
        const QPointF topLeft = toPicture(g.xMin - 0.5 * g.dx, g.yMaxNode() + 0.5 * g.dy);
        const QPointF bottomRight = toPicture(g.xMaxNode() + 0.5 * g.dx, g.yMin - 0.5 * g.dy);
        p.save();
        p.setClipRect(m_map);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(topLeft, bottomRight), image);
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
            const Style style = styleOf(*s.list);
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
            const QString label = QLatin1String(s.list->prefix) + QString::number(s.listIndex);
            const QPointF centre = polygonOf(*s.outline).boundingRect().center();
            p.setPen(styleOf(*s.list).line.darker(130));
            p.drawText(centre + QPointF(-metrics.horizontalAdvance(label) / 2, metrics.ascent() / 2), label);
        }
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
            const Style style = styleOf(list);
            const int count = int(std::count_if(m_scene.structures.begin(), m_scene.structures.end(),
                                                [&](const Structure& s) { return s.list == &list; }));
            p.setPen(QPen(style.line, 1.4, style.outline));
            p.setBrush(QBrush(style.fill, style.pattern));
            p.drawRect(QRectF(x, y, 30, 18));
            p.setPen(Qt::black);
            p.drawText(QPointF(x + 42, y + 14), QStringLiteral("%1 %2 (%3)").arg(QLatin1String(list.kind),
                                                                                    QLatin1String(list.cls)).arg(count));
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
        p.drawText(QPointF(x, y), QStringLiteral("positive: reference value above"));
        p.drawText(QPointF(x, y + 18), QStringLiteral("the grid mean inside (highs on"));
        p.drawText(QPointF(x, y + 36), QStringLiteral("a depth map); negative: below"));
    }

    const MapScene& m_scene;
    double m_x0, m_y0, m_x1, m_y1, m_scale;
    QRectF m_map;
    QSize m_size;
};

} // namespace

void saveMapPictures(const MapScene& scene, const QString& svgPath, const QString& pngPath)
{
    const MapDrawing drawing(scene);
    QPicture picture;
    {
        QPainter painter(&picture);
        drawing.draw(painter);
    }
    const QSize size = drawing.size();

    QSvgGenerator svg;
    svg.setFileName(svgPath);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setResolution(96);
    svg.setTitle(scene.title);
    svg.setDescription(QStringLiteral("Micro-structures found by vqmicro"));
    {
        QPainter painter;
        if (!painter.begin(&svg))
            throw OutputError(QStringLiteral("%1: cannot write").arg(svgPath));
        painter.drawPicture(0, 0, picture);
    }

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(3780); // 96 dpi, as the drawing assumes
    image.setDotsPerMeterY(3780);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.drawPicture(0, 0, picture);
    }
    if (!image.save(pngPath, "PNG"))
        throw OutputError(QStringLiteral("%1: cannot write").arg(pngPath));
}
