#pragma once
#include <QString>

// The rule for the names of group icons and sounds that the server gives:
// each becomes a file directly in the cache directory, which is the shared
// configuration folder, so only a plain name with an extension of its own
// type is ever written there.
namespace cachefilename {

enum class Kind { Icon, Sound };

// A plain name (not empty, not "." or "..", no separator, no control
// character) whose extension, in any letter case and after at least one
// other character, is an image type for icons and an audio type for sounds.
bool isAllowed(const QString &name, Kind kind);

} // namespace cachefilename
