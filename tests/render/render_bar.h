#pragma once
#include <QString>

// Renders the button bar built for the demo organisation's groups (icons
// drawn locally into the cache, no server), the error popup and the mini
// popup in its two forms, as PNG files in `outputDir`. Needs a QApplication,
// the client's resources and its paths set up. Returns the number of files
// that could not be written.
int renderBarScreens(const QString &outputDir);
