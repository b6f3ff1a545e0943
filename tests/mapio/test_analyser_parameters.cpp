// The analyser's parameter table of VqMapIO, which the tool's options, the
// Python package and the QGIS plugin are built from.

#include "mapio/options/AnalyserParameters.h"

#include <QSet>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

// Walks the analyser's parameter table and checks each entry against a default-built
// VqMicroStructure: its option name, its single member pointer, its help text, and a write that
// must leave the values of the other entries alone. A second test looks entries up by option name
// and probes their accepted ranges and their text form.
TEST(AnalyserParameters, EachNamesOneMemberAndSetsAndReadsIt)
{
    const VqMicroStructure defaults;
    QSet<QString> options;
    for (const AnalyserParameter& p : analyserParameters) {
        SCOPED_TRACE(p.option);
        EXPECT_FALSE(options.contains(p.option));
        options.insert(p.option);
        EXPECT_EQ((p.real != nullptr) + (p.integer != nullptr) + (p.flag != nullptr), 1);
        EXPECT_TRUE(*p.help);
        // The default is accepted, and each parameter writes only its member.
        EXPECT_TRUE(p.accepts(p.valueIn(defaults)));
        VqMicroStructure changed;
        // A flag is inverted and a number moves up by 3, which keeps an integer whole. The value
        // always differs from the default, so a write that did nothing would show.
        const double v = p.type == AnalyserParameter::Flag ? !p.valueIn(defaults) : p.valueIn(defaults) + 3.0;
        ASSERT_TRUE(p.accepts(v));
        p.setIn(changed, v);
        for (const AnalyserParameter& other : analyserParameters)
            EXPECT_EQ(other.valueIn(changed), &other == &p ? v : other.valueIn(defaults)) << other.option;
    }
    EXPECT_EQ(options.size(), 20);
}

TEST(AnalyserParameters, RangesRefuseWhatTheAnalyserCannotTake)
{
    const auto find = [](const char* option) -> const AnalyserParameter& {
        for (const AnalyserParameter& p : analyserParameters)
            if (qstrcmp(p.option, option) == 0)
                return p;
        throw std::logic_error(option);
    };
    EXPECT_TRUE(find("min-area").accepts(0.0));
    EXPECT_FALSE(find("min-area").accepts(-1.0));
    EXPECT_FALSE(find("min-area").accepts(std::nan("")));
    EXPECT_TRUE(find("min-point-count").accepts(7.0));
    EXPECT_FALSE(find("min-point-count").accepts(7.5));
    // 3e9 is whole but above 2147483647, the largest 32-bit int, so a fraction test alone would
    // let it through.
    EXPECT_FALSE(find("min-point-count").accepts(3e9));
    VqMicroStructure a;
    a.smoothOutlines = true;
    a.minArea = 0.5;
    EXPECT_EQ(find("smooth-outlines").valueText(a), "true");
    EXPECT_EQ(find("min-area").valueText(a), "0.5");
    EXPECT_TRUE(find("spare-flag").hidden);
}

} // namespace
