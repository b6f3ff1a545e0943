#include "geometry/formatting.h"

#include <QLatin1Char>

// "%1" rather than "%L1": the texts ignore the locale.

QString ToString(int v)
{
    return QStringLiteral("%1").arg(v, 0, 10, QLatin1Char(' '));
}

QString ToString(double v)
{
    return QStringLiteral("%1").arg(v, 0, 'g', -1, QLatin1Char(' '));
}

QString ToString(double v, int precision)
{
    return QStringLiteral("%1").arg(v, 0, 'f', precision, QLatin1Char(' '));
}
