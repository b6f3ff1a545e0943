// Point-array stream records on any bytes, one after another. A record read
// must be written as a record that reads back to the same bytes.

#include "geometry/VqPointAry.h"

#include "streamRecordFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzStreamRecords<VqPointAry>(data, size, [](VqPointAry& a) {
        volatile bool valid = false;
        for (int i = 0; i < a.count(); ++i)
            valid = valid || a.at(i).isValid();
        volatile double length = a.getDistance();
        (void)length;
    });
}
