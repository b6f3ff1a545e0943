// Polyline stream records on any bytes, one after another. A record read
// must be written as a record that reads back to the same bytes.

#include "polyline/VqPline.h"

#include "streamRecordFuzz.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzStreamRecords<VqPline>(data, size, [](VqPline& p) {
        if (std::strlen(p.getName()) >= sizeof p.name)
            std::abort();
        volatile bool valid = false;
        for (int i = 0; i < p.getCount(); ++i)
            valid = valid || p[i].isValid();
    });
}
