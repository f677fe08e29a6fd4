/*
 * Names the host by scanning a fixed table of name fragments in order; the first row whose
 * fragment occurs anywhere in the name wins.
 */
#include "plugkit/client/host_identity.h"

#include <cstring>

namespace plugkit {

namespace {

struct DAWFragment {
    const char* fragment;
    DAW code;
};

// Order matters: a name holding several fragments gets the earliest row.
constexpr DAWFragment kFragments[] = {
    {"reaper", DAW::reaper},
    {"cubase", DAW::cubase},
    {"nuendo", DAW::nuendo},
    {"cakewalk", DAW::sonar},
    {"samplitude", DAW::samplitude},
    {"fruity", DAW::flStudio},
    {"live", DAW::live},
    {"melodyne", DAW::melodyne},
    {"vstmanlib", DAW::vstScanner},
    {"aulab", DAW::auLab},
    {"garageband", DAW::garageBand},
    {"forte", DAW::forte},
    {"chainer", DAW::chainer},
    {"audition", DAW::audition},
    {"orion", DAW::orion},
    {"sawstudio", DAW::sawStudio},
    {"logic", DAW::logic},
    {"digital", DAW::digitalPerformer},
    {"audiomulch", DAW::audioMulch},
    {"presonus", DAW::studioOne},
    {"vst3plugintesthost", DAW::vst3PluginTestHost},
    {"protools", DAW::proTools},
    {"ardour", DAW::ardour},
    {"standalone", DAW::standalone},
};

} // namespace

DAW identifyDAW(const char* hostName)
{
    if (!hostName)
        return DAW::unknown;
    // Linear scan in table order: a name such as "reaper live" gives reaper, the earlier row.
    for (const DAWFragment& row : kFragments) {
        // strstr is case-sensitive, so "Reaper" matches no row and gives unknown.
        if (std::strstr(hostName, row.fragment))
            return row.code;
    }
    return DAW::unknown;
}

} // namespace plugkit
