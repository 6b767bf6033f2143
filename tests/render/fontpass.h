#pragma once
#include <QString>

// The render tool draws every screen twice: once with the face the
// platform chooses for Arial (one with Arial's metrics, as the installed
// packages provide), and once in a child process whose font configuration
// hides every such face, so the screens show what a machine without them
// shows (DejaVu Sans on a bare Debian).
namespace fontpass {

// The command-line switch that marks the child's run.
QString fallbackSwitch();

// Sets the application font as the client's start-up does and checks that
// the windows' face is the one this pass is meant for. Prints the face;
// returns false (with a line saying why) when it is the wrong one.
bool prepare(bool fallback);

// Runs this program again as the fallback pass writing into `outputDir`,
// its output passed through; returns its exit status (1 when it could not
// run).
int runFallback(const QString &outputDir);

} // namespace fontpass
