#include "polyline/VqPlineList.h"

#include <QFile>
#include <QSet>
#include <QString>
#include <QTextStream>

#include <cctype>
#include <cstdio>
#include <cstring>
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

// "x,y": a number, a comma right after it, optional blanks, a number, as
// sscanf("%lf,%lf") reads it. Plain decimal numbers followed by the line's
// end, a blank or a comma are read with strtod, which gives sscanf's bits;
// anything else is left to sscanf itself.
bool isDecimal(const char* begin, const char* end)
{
    while (begin < end && *begin == ' ')
        ++begin;
    for (; begin < end; ++begin)
        if (!std::isdigit(static_cast<unsigned char>(*begin)) && !std::strchr("+-.eE", *begin))
            return false;
    return true;
}

bool parseCoordinates(const QByteArray& line, double& x, double& y)
{
    const char* text = line.constData();
    const locale_t previous = uselocale(cNumericLocale());
    char* comma = nullptr;
    char* end = nullptr;
    x = std::strtod(text, &comma);
    if (comma != text && *comma == ',' && isDecimal(text, comma)) {
        y = std::strtod(comma + 1, &end);
        if (end != comma + 1 && (*end == '\0' || *end == ' ' || *end == ',') && isDecimal(comma + 1, end)) {
            uselocale(previous);
            return true;
        }
    }
    const int parsed = std::sscanf(text, "%lf,%lf\n", &x, &y);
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

bool beginsWith(const QByteArray& line, const char* word)
{
    return line.size() >= int(std::strlen(word)) && qstrnicmp(line.constData(), word, uint(std::strlen(word))) == 0;
}

bool beginsWith(const QString& line, const char* word)
{
    return line.startsWith(QLatin1String(word), Qt::CaseInsensitive);
}

bool containsWord(const QString& line, const char* word)
{
    return line.contains(QLatin1String(word), Qt::CaseInsensitive);
}

bool containsWord(const QByteArray& line, const char* word)
{
    const int n = int(std::strlen(word));
    for (int i = 0; i + n <= line.size(); ++i)
        if (qstrnicmp(line.constData() + i, word, uint(n)) == 0)
            return true;
    return false;
}

// The lines of a polyline text file through a text stream, as
// QString::simplified() leaves them: blanks trimmed at both ends, each run
// of them inside one space.
class StreamLines
{
public:
    explicit StreamLines(QTextStream& ts) : ts_(ts) {}
    bool atEnd() const { return ts_.atEnd(); }
    QString readSimplified() { return ts_.readLine().simplified(); }

private:
    QTextStream& ts_;
};

// The lines of a file of printable ASCII, tabs and line ends ("\n" or
// "\r\n") alone, straight from its bytes: for such a file the stream's
// decoding and simplification come down to what readSimplified() does.
class PlainLines
{
public:
    explicit PlainLines(const QByteArray& bytes) : next_(bytes.constData()), end_(next_ + bytes.size()) {}

    static bool isPlain(const QByteArray& bytes)
    {
        const int n = bytes.size();
        for (int i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            if ((c < 0x20 || c > 0x7e) && c != '\t' && c != '\n' && !(c == '\r' && i + 1 < n && bytes[i + 1] == '\n'))
                return false;
        }
        return true;
    }

    bool atEnd() const { return next_ == end_; }

    QByteArray readSimplified()
    {
        const char* stop = static_cast<const char*>(std::memchr(next_, '\n', std::size_t(end_ - next_)));
        if (!stop)
            stop = end_;
        QByteArray line;
        bool blank = false;
        for (const char* c = next_; c < stop; ++c) {
            if (*c == ' ' || *c == '\t' || *c == '\r') {
                blank = !line.isEmpty();
                continue;
            }
            if (blank)
                line.append(' ');
            blank = false;
            line.append(*c);
        }
        next_ = stop == end_ ? end_ : stop + 1;
        return line;
    }

private:
    const char* next_;
    const char* end_;
};

QString nameAfter(const QString& line, int dot)
{
    return line.mid(dot + 1);
}

QString nameAfter(const QByteArray& line, int dot)
{
    return QString::fromLatin1(line.mid(dot + 1));
}

bool parseCoordinates(const QString& line, double& x, double& y)
{
    return parseCoordinates(line.toLocal8Bit(), x, y);
}

// Appends every polyline block of the lines to `plines`.
template <typename Lines>
void readBlocks(Lines& lines, QList<VqPline*>& plines)
{
    while (!lines.atEnd()) {
        const auto line = lines.readSimplified();

        if (beginsWith(line, "New")) {
            // A skipped block, up to and including its closing line.
            while (!lines.atEnd()) {
                if (beginsWith(lines.readSimplified(), "EndNew"))
                    break;
            }
            continue;
        }
        if (!containsWord(line, "Pline"))
            continue;

        // Header: the name is what follows the first point, if anything does.
        const int dot = line.indexOf('.');
        const QString name = dot > 0 && dot < line.size() - 1 ? nameAfter(line, dot) : QString();
        VqPline* pline = new VqPline;
        pline->setName(nameField(name).constData());

        // Coordinate lines up to an empty line; a line that gives no two
        // numbers adds no node.
        while (!lines.atEnd()) {
            const auto coords = lines.readSimplified();
            if (coords.isEmpty())
                break;
            double x = 0.0;
            double y = 0.0;
            if (parseCoordinates(coords, x, y))
                pline->addTailPt(x, y, 0.0);
        }
        plines.append(pline);
    }
}
} // namespace

// Appends every polyline block of the file; entries already held stay.
bool VqPlineList::readPline(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (PlainLines::isPlain(bytes)) {
        PlainLines lines(bytes);
        readBlocks(lines, plines);
        return true;
    }
    file.close();
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream ts(&file);
    StreamLines lines(ts);
    readBlocks(lines, plines);
    return true;
}
