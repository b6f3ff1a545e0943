#pragma once

#include <QTextStream>

// The tool's buffered stream on stdout, shared by every command so that what
// they print keeps its order.
QTextStream& console();
