#pragma once
#include <QString>

namespace settingsseed {

// Replaces the per-user settings file by the machine-wide defaults file when
// it is missing, not a regular file, or older than the defaults. Logs
// "Copied default settings" when it does so; the copy is always readable and
// writable by its user. Returns true when it copied.
bool seed(const QString &defaultsFile, const QString &settingsFile);

} // namespace settingsseed
