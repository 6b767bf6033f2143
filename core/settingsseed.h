#pragma once
#include <QString>

namespace settingsseed {

// Replaces the per-user settings file by the machine-wide defaults file when
// it is missing, not a regular file, or older than the defaults. Logs
// "Copied default settings" when it does so. The settings file, copied or
// not, is readable and writable by its user alone (it holds the deployment's
// keys); the defaults file is left as it is. Returns true when it copied.
bool seed(const QString &defaultsFile, const QString &settingsFile);

} // namespace settingsseed
