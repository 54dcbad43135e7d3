#include "watch/TrayState.h"

#include <gtest/gtest.h>

namespace {

// Before the first pass and after a reload every host is without a result: grey. A single host
// without an answer turns it red at once; green only once every host answered.
TEST(TrayState, ColourAndToolTipFromTheHostsLastResults)
{
    const struct {
        THostTally tally; // total, answered, not answered
        TTrayColour colour;
        const char *toolTip;
    } cases[] = {
        {{0, 0, 0}, TTrayColour::Grey, "Norvela: no hosts to watch"},
        {{12, 0, 0}, TTrayColour::Grey, "Norvela: 12 hosts, not probed yet"},
        {{1, 0, 0}, TTrayColour::Grey, "Norvela: 1 host, not probed yet"},
        {{12, 5, 0}, TTrayColour::Grey, "Norvela: 5 of 12 hosts answer, 7 not probed yet"},
        {{12, 12, 0}, TTrayColour::Green, "Norvela: all 12 hosts answer"},
        {{1, 1, 0}, TTrayColour::Green, "Norvela: 1 host answers"},
        {{12, 9, 3}, TTrayColour::Red, "Norvela: 3 of 12 hosts do not answer"},
        {{12, 11, 1}, TTrayColour::Red, "Norvela: 1 of 12 hosts does not answer"},
        {{12, 0, 12}, TTrayColour::Red, "Norvela: 12 of 12 hosts do not answer"},
        {{12, 0, 2}, TTrayColour::Red, "Norvela: 2 of 12 hosts do not answer"},
        {{1, 0, 1}, TTrayColour::Red, "Norvela: 1 host does not answer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.toolTip);
        EXPECT_EQ(TrayColour(c.tally), c.colour);
        EXPECT_EQ(TrayToolTip(c.tally), QString::fromUtf8(c.toolTip));
    }
}

} // namespace
