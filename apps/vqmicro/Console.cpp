/*
 * Builds the stdout stream on first call; later calls reuse it.
 */
#include "Console.h"

#include <cstdio>

QTextStream& console()
{
    static QTextStream out(stdout);
    return out;
}
