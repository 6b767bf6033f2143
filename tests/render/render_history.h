#pragma once
#include <QString>

// Renders the history window with five alerts and with none, and the notice
// of alerts received while offline, as PNG files in `outputDir`. Group icons
// are drawn into the cache. Needs a QApplication, the client's resources and
// its paths set up. Returns the number of files that could not be written.
int renderHistoryScreens(const QString &outputDir);
