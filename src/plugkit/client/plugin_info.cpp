/*
 * Formats the plug-in version as "major.minor.patch" into a caller's buffer, cut to fit.
 */
#include "plugkit/client/plugin_info.h"

#include <cstdio>

namespace plugkit {

void PluginVersion::toVST3VersionString(char* buffer, int size) const
{
    if (size <= 0)
        return;
    std::snprintf(buffer, static_cast<size_t>(size), "%d.%d.%d", major, minor, patch);
    buffer[size - 1] = 0;
}

} // namespace plugkit
