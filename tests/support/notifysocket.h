#pragma once
// A service manager's notification socket as a test plays it: a datagram
// socket in a folder of its own, named in NOTIFY_SOCKET while it lives.
#include <QByteArray>
#include <QTemporaryDir>

class NotifySocket
{
public:
    // `abstract`: in the abstract namespace ("@name") instead of a file.
    explicit NotifySocket(bool abstract = false);
    ~NotifySocket();

    bool isListening() const { return fd >= 0; }
    // The next message received, or an empty one when none is waiting.
    QByteArray take();

private:
    QTemporaryDir dir;
    int fd = -1;
    QByteArray kept; // NOTIFY_SOCKET before
};
