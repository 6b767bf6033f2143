#pragma once
#include <QString>
#include <QStringList>

// How a newly installed client tells the update that started it that it
// runs: the update starts it with the argument "--update-started=FILE",
// and the client creates FILE once its event loop runs. The update puts the
// old bundle back when no word comes in time.
//
// The file is only ever created new, empty, in a folder that belongs to the
// user and that no one else may enter: the update's own working folder.
namespace startedmarker {

// The argument that asks for the word in `file`.
QString argument(const QString &file);
// The file the arguments ask for; empty when none does.
QString requested(const QStringList &arguments);
// Creates the file; false (with a log line) when it may not or cannot.
bool write(const QString &file);
// Writes the file the arguments ask for once the event loop runs.
void writeWhenRunning(const QStringList &arguments);

} // namespace startedmarker
