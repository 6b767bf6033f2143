#pragma once
#include <QString>

// Renders every page of the send-alert dialog, and its first page with a
// long group name and location, as PNG files in `outputDir`. Needs a
// QApplication, the client's resources and a current site and location.
// Returns the number of files that could not be written.
int renderSendAlertScreens(const QString &outputDir);
