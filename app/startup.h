#pragma once
#include <QStringList>

namespace startup {

// Runs the client: switches, single-instance guard, main window, connect
// script, event loop. Returns the process exit status.
int run(const QStringList &arguments);

} // namespace startup
