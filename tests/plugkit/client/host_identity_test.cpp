/*
 * Checks identifyDAW against host-name strings: matching is by substring and case-sensitive, the
 * first fragment found in its order wins, empty and null names give unknown, and two enum values
 * are pinned to fixed numbers.
 */
#include "plugkit/client/host_identity.h"

#include <gtest/gtest.h>

using namespace plugkit;

TEST(DAW, IdentifiesHostsByTheFirstMatchingFragment)
{
    struct Case {
        const char* name;
        DAW code;
    };
    const Case cases[] = {
        {"reaper64", DAW::reaper},
        {"REAPER64", DAW::unknown}, // no case folding
        {"live cubase", DAW::cubase}, // row 2 before row 7
        {"vst3plugintesthost", DAW::vst3PluginTestHost},
        {"", DAW::unknown},
        {nullptr, DAW::unknown},
        {"ardour-7.3", DAW::ardour},
        {"my protools rig", DAW::proTools},
        {"fruity loops", DAW::flStudio},
        {"cakewalk by bandlab", DAW::sonar},
        {"presonus studio one", DAW::studioOne},
        {"digital performer", DAW::digitalPerformer},
        {"standalone", DAW::standalone},
        {"garageband", DAW::garageBand},
    };
    for (const Case& c : cases)
        EXPECT_EQ(identifyDAW(c.name), c.code) << (c.name ? c.name : "(null)");
    // These numbers are pinned, so reordering the enum fails here.
    EXPECT_EQ(static_cast<int>(DAW::ardour), 28);
    EXPECT_EQ(static_cast<int>(DAW::vst3PluginTestHost), 27);
}
