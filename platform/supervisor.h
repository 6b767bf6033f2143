#pragma once
#include <QtGlobal>

// The service manager that keeps the client running, where one does: a
// systemd user service (see AutoStart) gives the client the address of its
// notification socket in $NOTIFY_SOCKET.
namespace supervisor {

// Makes `pid`, a process the client has just started, the service's main
// process: the manager then follows it, restarts the service when it fails
// and leaves it be when it ends well, and the client's own end no longer
// counts. False when no manager listens or it cannot be told.
bool handOver(qint64 pid);

} // namespace supervisor
