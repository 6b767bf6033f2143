#pragma once
#include <QString>

// Renders the "About" notice with the support log's file as it stands on
// Linux and on macOS, also for a long user name, as PNG files in
// `outputDir`. Needs a QApplication and the client's resources. Returns the
// number of files that could not be written or show a text cut.
int renderAboutScreens(const QString &outputDir);
