#pragma once
#include <QString>

// The render tool draws every screen also at a device pixel ratio of 2, in
// a child process whose Qt scale factor is 2: the windows keep their
// layout in logical pixels, draw with twice as many device pixels, and take
// the @2x images of the resources. The PNG files are then twice as large.
namespace ratiopass {

// The command-line switch that marks the child's run.
QString ratioSwitch();

// In the child: checks that the windows draw at a device pixel ratio of 2.
// Prints the ratio; returns false (with a line saying why) when it is not.
bool check();

// Runs this program again as the ratio-2 pass writing into `outputDir`,
// its output passed through; returns its exit status (1 when it could not
// run).
int run(const QString &outputDir);

} // namespace ratiopass
