#pragma once
// What every fuzz target shares: the application object whose event loop
// the client's waits need, a quiet log, a private folder for files, and the
// check that turns a broken rule into a finding.
#include "alerts/dispatchdecision.h"
#include <QByteArray>
#include <QString>

namespace fuzzsupport {

// Once, from LLVMFuzzerInitialize.
void start(int *argc, char ***argv);
// A folder of the run's own, with a trailing "/".
QString scratchFolder();
// The fuzz input as bytes, without a copy.
QByteArray bytes(const uint8_t *data, size_t size);
// A rule of the client that must hold for every input: a report and an
// abort (a finding) when it does not.
void check(bool holds, const char *rule);

// A user's groups and places as the tests of the dispatch use them, and
// the cache folder the decision points into.
DispatchDecision::Inputs dispatchInputs();
// Decides `alert` against `inputs` and checks the decision's file paths:
// sound and icon must name a file right inside the cache folder.
DispatchDecision decideAndCheck(const alert_info &alert, bool mini,
                                const DispatchDecision::Inputs &inputs);

} // namespace fuzzsupport
