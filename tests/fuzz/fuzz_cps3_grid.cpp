// VqMapIO's CPS-3 ASCII grid reader on any bytes.

#include "textGridFuzz.h"

#include "mapio/read/Cps3Grid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzTextGrid(data, size, looksLikeCps3, readCps3);
}
