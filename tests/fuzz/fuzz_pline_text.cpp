// The polyline text reader on any bytes. Beyond running clean, what the
// library writes of what it read must be written again as itself.

#include "fuzzInput.h"

#include "polyline/VqPline.h"
#include "polyline/VqPlineList.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VqPlineList read;
    if (!read.readPline(writeScratch(data, size)))
        std::abort();
    for (int i = 0; i < read.getCount(); ++i) {
        const VqPline* p = read.getPline(i);
        if (std::strlen(p->getName()) >= sizeof p->name)
            std::abort();
    }

    const QString once = scratchPath(1);
    const QString twice = scratchPath(2);
    VqPlineList again;
    if (!read.writePline(once) || !again.readPline(once) || !again.writePline(twice))
        std::abort();
    if (scratchBytes(once) != scratchBytes(twice))
        std::abort();
    return 0;
}
