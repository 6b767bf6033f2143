#pragma once
#include <QObject>
#include <cstdint>

class QSocketNotifier;
struct xcb_connection_t;

// The X server's word on the compositing manager, on a connection of its
// own to the display DISPLAY names: the manager of screen N owns the
// selection "_NET_WM_CM_S<N>". The server tells this connection whenever
// the selection changes hands (XFixes), and the watch passes each change
// on. Without a display, or on a server without XFixes, it logs why and
// tells nothing.
class X11Compositor : public QObject
{
    Q_OBJECT
public:
    explicit X11Compositor(QObject *parent = nullptr);
    ~X11Compositor() override;

    bool isWatching() const { return notifier != nullptr; }
    // Whether a compositing manager ran when the server last said.
    bool isRunning() const { return running; }

signals:
    void changed(bool running);

private:
    bool connectToDisplay();
    void readEvents();
    void take(bool owned);

    bool running = false;
    xcb_connection_t *connection = nullptr;
    uint32_t selection = 0;     // the atom _NET_WM_CM_S<N>
    uint8_t selectionEvent = 0; // XFixes' selection notify event code
    QSocketNotifier *notifier = nullptr;
};
