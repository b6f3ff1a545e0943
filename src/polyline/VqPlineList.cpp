#include "polyline/VqPlineList.h"

#include <QFile>
#include <QSet>
#include <QString>
#include <QTextStream>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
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

// A plain decimal number, [-]digits[.digits][e[+-]digits], as strtod reads
// it, ending at `end`: a blank, a comma or the end of the text. Anything else
// (a sign, hex, inf, nan, a number out of range, other text after it) is
// left to the caller.
bool readDecimal(const char*& at, const char* end, double& value)
{
    while (at < end && *at == ' ')
        ++at;
    const std::from_chars_result r = std::from_chars(at, end, value, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr == at)
        return false;
    for (const char* c = at; c < r.ptr; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)) && *c != '.' && *c != 'e' && *c != 'E' && *c != '-' && *c != '+')
            return false;
    at = r.ptr;
    return true;
}

// "x,y": a number, a comma right after it, optional blanks, a number, as
// sscanf("%lf,%lf") reads it in the C locale. Two plain decimal numbers are
// read as strtod reads them, correctly rounded, which is sscanf's reading;
// anything else is left to sscanf itself.
bool parseCoordinates(const char* begin, const char* end, double& x, double& y)
{
    const char* at = begin;
    if (readDecimal(at, end, x) && at < end && *at == ',' && readDecimal(++at, end, y)
        && (at == end || *at == ' ' || *at == ','))
        return true;
    const std::string text(begin, end);
    const locale_t previous = uselocale(cNumericLocale());
    const int parsed = std::sscanf(text.c_str(), "%lf,%lf\n", &x, &y);
    uselocale(previous);
    return parsed == 2;
}

bool parseCoordinates(const QLatin1String& line, double& x, double& y)
{
    return parseCoordinates(line.data(), line.data() + line.size(), x, y);
}

bool parseCoordinates(const QString& line, double& x, double& y)
{
    const QByteArray bytes = line.toLocal8Bit();
    return parseCoordinates(bytes.constData(), bytes.constData() + bytes.size(), x, y);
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

template <typename Text>
bool beginsWith(const Text& line, const char* word)
{
    return line.startsWith(QLatin1String(word), Qt::CaseInsensitive);
}

template <typename Text>
bool containsWord(const Text& line, const char* word)
{
    return line.contains(QLatin1String(word), Qt::CaseInsensitive);
}

// The lines of a polyline text file through a text stream, as
// QString::simplified() leaves them: blanks trimmed at both ends, each run
// of them inside one space.
class StreamLines
{
public:
    explicit StreamLines(QTextStream& ts) : m_ts(ts) {}
    bool atEnd() const { return m_ts.atEnd(); }
    QString readSimplified() { return m_ts.readLine().simplified(); }

private:
    QTextStream& m_ts;
};

// The lines of a file of printable ASCII, tabs and line ends ("\n" or
// "\r\n") alone, straight from its bytes: for such a file the stream's
// decoding and simplification come down to what readSimplified() does. A
// line read stays valid until the next one is.
class PlainLines
{
public:
    explicit PlainLines(const QByteArray& bytes) : m_next(bytes.constData()), m_end(m_next + bytes.size()) {}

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

    bool atEnd() const { return m_next == m_end; }

    QLatin1String readSimplified()
    {
        const char* begin = m_next;
        const char* stop = static_cast<const char*>(std::memchr(begin, '\n', std::size_t(m_end - begin)));
        m_next = stop ? stop + 1 : m_end;
        if (!stop)
            stop = m_end;
        const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
        while (begin < stop && isBlank(*begin))
            ++begin;
        while (stop > begin && isBlank(stop[-1]))
            --stop;
        bool simple = true;
        for (const char* c = begin; c < stop && simple; ++c)
            simple = *c == ' ' ? c[1] != ' ' && c[1] != '\t' : *c != '\t' && *c != '\r';
        if (simple)
            return QLatin1String(begin, int(stop - begin));
        m_simplified.clear();
        for (const char* c = begin; c < stop; ++c) {
            if (!isBlank(*c))
                m_simplified += *c;
            else if (!isBlank(c[-1]))
                m_simplified += ' ';
        }
        return QLatin1String(m_simplified.data(), int(m_simplified.size()));
    }

private:
    const char* m_next;
    const char* m_end;
    std::string m_simplified;
};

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
        const QString name = dot > 0 && dot < line.size() - 1 ? QString(line.mid(dot + 1)) : QString();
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
