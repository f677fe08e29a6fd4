#pragma once
// Host identification: which host application the plug-in runs in, from the name it gives.
#include <cstdint>

namespace plugkit {

// Code of the host application; 0 when not recognised. Codes 6, 10, 11 and 19 are never produced.
enum class DAW : int32_t {
    unknown = 0,
    reaper = 1,
    proTools = 2,
    cubase = 3,
    nuendo = 4,
    sonar = 5,
    flStudio = 7,
    samplitude = 8,
    live = 9,
    melodyne = 12,
    vstScanner = 13,
    auLab = 14,
    forte = 15,
    chainer = 16,
    audition = 17,
    orion = 18,
    sawStudio = 20,
    logic = 21,
    garageBand = 22,
    digitalPerformer = 23,
    standalone = 24,
    audioMulch = 25,
    studioOne = 26,
    vst3PluginTestHost = 27,
    ardour = 28,
};

// [pure] The first fragment of a fixed table found anywhere in hostName, byte-exact and
// case-sensitive, decides; null or no match gives DAW::unknown.
DAW identifyDAW(const char* hostName);

} // namespace plugkit
