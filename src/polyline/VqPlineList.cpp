#include "polyline/VqPlineList.h"

#include <QFile>
#include <QSet>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <locale.h>

VqPlineList::VqPlineList() = default;

// Deep copy: the copy owns polylines of its own, so either list may be
// cleared or destroyed without touching the other's.
VqPlineList::VqPlineList(const VqPlineList& other)
{
    plines.reserve(other.plines.size());
    for (const VqPline* p : other.plines)
        plines.append(p ? new VqPline(*p) : nullptr);
}

// The copies are made first; the former polylines go with the temporary.
VqPlineList& VqPlineList::operator=(const VqPlineList& other)
{
    if (this == &other)
        return *this;
    VqPlineList copy(other);
    plines.swap(copy.plines);
    return *this;
}

VqPlineList::~VqPlineList()
{
    clearPline();
}

void VqPlineList::addPline(VqPline* p)
{
    plines.append(p);
}

// Last entry first. A polyline held by several entries is deleted once.
void VqPlineList::clearPline()
{
    QSet<VqPline*> deleted;
    for (int i = plines.size() - 1; i >= 0; --i) {
        VqPline*& p = plines[i];
        if (p && !deleted.contains(p)) {
            deleted.insert(p);
            delete p;
        }
        p = nullptr;
    }
    plines.clear();
}

int VqPlineList::getCount() const
{
    return plines.size();
}

VqPline* VqPlineList::getPline(int i) const
{
    if (i < 0 || i >= plines.size())
        return nullptr;
    return plines.at(i);
}

// No lookup by name: both forms answer null.
VqPline* VqPlineList::getPline(char*) const
{
    return nullptr;
}

VqPline* VqPlineList::getPline(const QString&) const
{
    return nullptr;
}

void VqPlineList::removePline(VqPline* p)
{
    plines.removeOne(p);
}

// ---- polyline text file ----

void VqPlineList::write(QTextStream& ts) const
{
    for (const VqPline* p : plines) {
        if (p)
            p->write(ts);
    }
}

bool VqPlineList::writePline(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        return false;
    QTextStream ts(&file);
    write(ts);
    ts.flush();
    bool written = ts.status() == QTextStream::Ok;
    written = file.flush() && written;
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

namespace {
// Coordinates are always written with a point; parse them in the C locale
// whatever numeric locale the host has set.
locale_t cNumericLocale()
{
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    return c;
}

// "x,y": a number, a comma right after it, optional blanks, a number.
bool parseCoordinates(const QString& line, double& x, double& y)
{
    const QByteArray text = line.toLocal8Bit();
    const locale_t previous = uselocale(cNumericLocale());
    const int parsed = std::sscanf(text.constData(), "%lf,%lf\n", &x, &y);
    uselocale(previous);
    return parsed == 2;
}

// The header's name in the local 8-bit encoding, cut to the whole characters
// that fit the name field with its terminating zero. A cut inside a character
// would leave bytes that the writer turns into replacement characters, longer
// than the bytes they replace, and the name would change at every round trip.
QByteArray nameField(QString name)
{
    constexpr int kMaxBytes = int(sizeof(VqPline::name)) - 1;
    // No character takes less than one byte.
    if (name.size() > kMaxBytes)
        name.truncate(name.at(kMaxBytes).isLowSurrogate() ? kMaxBytes - 1 : kMaxBytes);
    QByteArray bytes = name.toLocal8Bit();
    while (bytes.size() > kMaxBytes) {
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
        bytes = name.toLocal8Bit();
    }
    return bytes;
}

bool beginsWith(const QString& line, const char* word)
{
    return line.startsWith(QLatin1String(word), Qt::CaseInsensitive);
}
} // namespace

// Appends every polyline block of the file; entries already held stay.
bool VqPlineList::readPline(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream ts(&file);
    while (!ts.atEnd()) {
        const QString line = ts.readLine().simplified();

        if (beginsWith(line, "New")) {
            // A skipped block, up to and including its closing line.
            while (!ts.atEnd()) {
                if (beginsWith(ts.readLine().simplified(), "EndNew"))
                    break;
            }
            continue;
        }
        if (!line.contains(QLatin1String("Pline"), Qt::CaseInsensitive))
            continue;

        // Header: the name is what follows the first point, if anything does.
        const int dot = line.indexOf(QLatin1Char('.'));
        const QString name = dot > 0 && dot < line.size() - 1 ? line.mid(dot + 1) : QString();
        VqPline* pline = new VqPline;
        pline->setName(nameField(name).constData());

        // Coordinate lines up to an empty line; a line that gives no two
        // numbers adds no node.
        while (!ts.atEnd()) {
            const QString coords = ts.readLine().simplified();
            if (coords.isEmpty())
                break;
            double x = 0.0;
            double y = 0.0;
            if (parseCoordinates(coords, x, y))
                pline->addTailPt(x, y, 0.0);
        }
        plines.append(pline);
    }
    file.close();
    return true;
}
