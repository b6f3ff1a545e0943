#pragma once

#include "analysis/VqRunOptions.h"

namespace vq::detail {

// The reporting side of VqRunOptions::progress inside run(): forwards reports
// to the host's callback and remembers a cancel, which is final.
class RunProgress
{
public:
    explicit RunProgress(const VqRunOptions& options) : callback(options.progress) {}

    // Reports and answers whether the run goes on. Once cancelled, nothing
    // more reaches the host.
    bool report(const char* stage, int done, int total)
    {
        if (!cancel && callback && !callback(stage, done, total))
            cancel = true;
        return !cancel;
    }
    bool cancelled() const { return cancel; }

private:
    const std::function<bool(const char*, int, int)>& callback;
    bool cancel = false;
};

} // namespace vq::detail
