#pragma once
// Folders a test makes hard to write, for the faults of a full disk and of
// a file system that refuses changes, which root (as CI runs the suite)
// would otherwise never meet:
//
// - smallDisk: a small tmpfs mounted on the folder, which fills up;
// - lock: the folder read-only. As root a read-only bind mount of the
//   folder onto itself (root may write anywhere else); otherwise its write
//   permission taken away.
//
// The mounts live in a mount namespace of the test process's own, entered
// on first use, so nothing shows outside the test and nothing outlives it.
// Only root may mount; elsewhere smallDisk fails and says why.
#include <QString>

namespace testmounts {

// Why no file system can be mounted here; empty when one can.
QString unavailable();
bool smallDisk(const QString &folder, int kilobytes);
bool lock(const QString &folder);
// Undoes smallDisk or lock; the folder is as before (a disk's files gone).
void release(const QString &folder);

} // namespace testmounts
