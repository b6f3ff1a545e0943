/*
 * Finds out whether a raster's values grow upward or downward from what the raster says of itself,
 * and words where it was said. A file is opened and reduced to WKT, metadata items and a band
 * name, which then go through the same ranking that hosts can call directly. The first source to
 * name a direction ends the search, and an empty optional means that none did.
 */
#include "mapio/read/ZDirection.h"

#include "mapio/GdalSupport.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

namespace {

// The whole trimmed text has to be the word: " Depth" gives Down, "depth (m)" gives nothing.
std::optional<ZPositive> directionWord(const QString& text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("down") || word == QLatin1String("depth"))
        return ZPositive::Down;
    if (word == QLatin1String("up") || word == QLatin1String("height") || word == QLatin1String("elevation")
        || word == QLatin1String("altitude"))
        return ZPositive::Up;
    return std::nullopt;
}

std::optional<ZDirectionHint> ofSrs(const OGRSpatialReference& srs)
{
    if (!srs.IsCompound() && !srs.IsVertical())
        return std::nullopt;
    // In a compound CRS the path leads to the name of its vertical part, which tells the user more
    // than the name of the whole; that one is the fallback.
    const char* name = srs.IsCompound() ? srs.GetAttrValue("COMPD_CS|VERT_CS") : srs.GetName();
    if (!name)
        name = srs.GetName();
    // A compound CRS lists its horizontal axes too. Their orientations are neither up nor down, so
    // the loop passes over them to the vertical axis.
    for (int i = 0; i < srs.GetAxesCount(); ++i) {
        OGRAxisOrientation orientation = OAO_Other;
        srs.GetAxis(nullptr, i, &orientation);
        if (orientation == OAO_Up || orientation == OAO_Down)
            return ZDirectionHint{orientation == OAO_Up ? ZPositive::Up : ZPositive::Down,
                                  QStringLiteral("the grid's vertical CRS (%1)")
                                      .arg(QString::fromUtf8(name ? name : "unnamed"))};
    }
    return std::nullopt;
}

// key=value items: netCDF's "<axis>#positive", or an item on the vertical
// reference ("VERT_...", "vertical...") naming a direction.
std::optional<ZDirectionHint> ofMetadata(const QStringList& items, const QString& where)
{
    for (const QString& text : items) {
        // Splits at the first "=", so a value may contain more of them; items without a key or
        // without "=" are dropped.
        const int equals = text.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = text.left(equals), value = text.mid(equals + 1);
        const QString lower = key.toLower();
        const bool positive = lower == QLatin1String("positive") || lower.endsWith(QLatin1String("#positive"));
        const bool vertical = lower.startsWith(QLatin1String("vert")) || lower.contains(QLatin1String("#vert"));
        if (!positive && !vertical)
            continue;
        // A matching key alone does not settle it: an item such as "VERT_DATUM=mean sea level"
        // names no direction, and the search goes on to the next item.
        if (const std::optional<ZPositive> z = directionWord(value))
            return ZDirectionHint{*z, QStringLiteral("the %1 metadata item %2=%3").arg(where, key, value.trimmed())};
    }
    return std::nullopt;
}

QStringList metadataItems(char** items)
{
    QStringList list;
    // GDAL ends its string lists with a null pointer and gives a null list when there are no
    // items; both end the loop.
    for (char** item = items; item && *item; ++item)
        list << QString::fromUtf8(*item);
    return list;
}

} // namespace

std::optional<ZDirectionHint> zDirectionOfSrs(const QByteArray& wkt)
{
    OGRSpatialReference srs;
    if (wkt.isEmpty() || srs.importFromWkt(wkt.constData()) != OGRERR_NONE)
        return std::nullopt;
    return ofSrs(srs);
}

std::optional<ZDirectionHint> zDirectionOfGrid(const QString& path, int band)
{
    // The quiet handler keeps GDAL from reporting a file it cannot open, and the reset clears the
    // error state, because a failed open here just means no hint. Each push needs its pop.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    Dataset ds(GDALDataset::FromHandle(
        GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
    CPLPopErrorHandler();
    CPLErrorReset();
    // Bands 0 and 1 both mean the first band, as GDAL counts from 1.
    if (!ds || ds->GetRasterCount() < std::max(band, 1))
        return std::nullopt;
    GDALRasterBand* surface = ds->GetRasterBand(std::max(band, 1));
    const OGRSpatialReference* srs = ds->GetSpatialRef();
    // The reference and the metadata lists belong to the dataset, so they are copied into Qt types
    // while it is still open.
    return zDirectionOfRaster(srs ? wktOf(*srs) : QByteArray(), metadataItems(ds->GetMetadata()),
                              metadataItems(surface->GetMetadata()), QString::fromUtf8(surface->GetDescription()));
}

std::optional<ZDirectionHint> zDirectionOfRaster(const QByteArray& srsWkt, const QStringList& datasetItems,
                                                 const QStringList& bandItems, const QString& bandName)
{
    // The order is the ranking: a vertical CRS pointing up wins over a band item "positive=down",
    // and the band's name counts only when all else is silent.
    if (std::optional<ZDirectionHint> hint = zDirectionOfSrs(srsWkt))
        return hint;
    if (std::optional<ZDirectionHint> hint = ofMetadata(datasetItems, QStringLiteral("grid's")))
        return hint;
    if (std::optional<ZDirectionHint> hint = ofMetadata(bandItems, QStringLiteral("band's")))
        return hint;
    if (const std::optional<ZPositive> z = directionWord(bandName))
        return ZDirectionHint{*z, QStringLiteral("the band's name \"%1\"").arg(bandName)};
    return std::nullopt;
}

QString zConventionText(ZPositive zPositive)
{
    return zPositive == ZPositive::Down
               ? QStringLiteral("z is depth, positive down: highs are the smallest values; --z-positive up for "
                                "elevations")
               : QStringLiteral("z is elevation, positive up: highs are the largest values; --z-positive down for "
                                "depths");
}
