// VqMapIO's IRAP classic ASCII grid reader on any bytes.

#include "textGridFuzz.h"

#include "IrapGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzTextGrid(data, size, looksLikeIrapClassic, readIrapClassic);
}
