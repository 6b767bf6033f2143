#pragma once
#include <QString>

// Renders the alert popup as PNG files in `outputDir`: flashing and at rest,
// an alert replayed as having happened earlier, one with a long group name
// and a conference line, and one with its chat area: loading, with a
// conversation, and closed. Needs a QApplication and the client's resources.
// Returns the number of files that could not be written.
int renderAlertPopupScreens(const QString &outputDir);
