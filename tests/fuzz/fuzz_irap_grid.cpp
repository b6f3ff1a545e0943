// VqMapIO's IRAP classic ASCII grid reader on any bytes.

#include "textGridFuzz.h"

#include "mapio/read/IrapGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzTextGrid(data, size, looksLikeIrapClassic, readIrapClassic);
}
