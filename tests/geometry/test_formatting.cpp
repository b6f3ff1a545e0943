/*
 * Pins the text that the ToString overloads give for integers, for doubles in general form and for
 * doubles with fixed decimals, by comparing results with literals.
 */
#include "geometry/formatting.h"

#include <QLocale>

#include <gtest/gtest.h>

// Readable failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {
struct IntCase { int v; const char* text; };
struct GeneralCase { double v; const char* text; };
struct FixedCase { double v; int precision; const char* text; };
} // namespace

TEST(Formatting, Integers)
{
    // The lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit an
    // int.
    const IntCase cases[] = {
        {42, "42"}, {-7, "-7"}, {0, "0"}, {1234567, "1234567"}, {-2147483647 - 1, "-2147483648"},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(ToString(c.v), QString::fromLatin1(c.text));
}

TEST(Formatting, GeneralForm)
{
    // Six significant digits are kept: 123456 stays plain, while 1234567 turns into 1.23457e+06.
    const GeneralCase cases[] = {
        {0.1, "0.1"},         {100.0, "100"},      {1.0 / 3.0, "0.333333"},
        {1234567.0, "1.23457e+06"}, {0.00001, "1e-05"}, {-2.5, "-2.5"},
        {123456.0, "123456"}, {0.0, "0"},
    };
    for (const GeneralCase& c : cases)
        EXPECT_EQ(ToString(c.v), QString::fromLatin1(c.text)) << c.v;
}

TEST(Formatting, FixedForm)
{
    const FixedCase cases[] = {
        {1.0, 3, "1.000"}, {3.14159, 2, "3.14"}, {-0.5, 0, "-1"}, {1234567.891, 1, "1234567.9"},
        {2.5, 0, "3"}, // Qt rounds half away from zero, unlike printf
    };
    for (const FixedCase& c : cases)
        EXPECT_EQ(ToString(c.v, c.precision), QString::fromLatin1(c.text)) << c.v;
}

TEST(Formatting, IgnoresTheLocale)
{
    // The default locale belongs to the whole process, so it is saved here and put back last.
    // EXPECT, unlike ASSERT, lets the test run on to that line after a failure.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ToString(1234.5), QStringLiteral("1234.5"));
    EXPECT_EQ(ToString(1234567.25, 2), QStringLiteral("1234567.25"));
    EXPECT_EQ(ToString(12345), QStringLiteral("12345"));
    QLocale::setDefault(before);
}
