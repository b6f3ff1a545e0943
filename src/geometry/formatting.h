#pragma once

#include "geometry/vqexport.h"

#include <QString>

// Number texts for the host, through QString::arg on "%1" (locale-free).
VQ_EXPORT QString ToString(int v);                   // decimal
VQ_EXPORT QString ToString(double v);                // 'g', Qt's default precision
VQ_EXPORT QString ToString(double v, int precision); // 'f', `precision` decimals
