/*
 * Follows the owner of one X selection over a private xcb connection and reports when it goes from
 * owned to unowned or back. The constructor connects, subscribes to owner changes and only then
 * asks for the present owner, so a change in between arrives as an event and is not missed. From
 * then on the socket notifier drives readEvents, which passes owner changes to take. If connecting
 * fails, the notifier stays null and no events are read.
 */
#include "platform/x11compositor.h"
#if !defined(Q_OS_MACOS)
#include "core/log.h"
#include <QByteArray>
#include <QSocketNotifier>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace {

// Replies are allocated by xcb and freed by the caller.
template<typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template<typename T> Reply<T> reply(T *answer)
{
    return Reply<T>(answer, &std::free);
}

xcb_screen_t *screenNumber(xcb_connection_t *connection, int number)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Counts down while walking the screens: number 0 is the first, and a number past the last
    // gives null.
    for (; it.rem; --number, xcb_screen_next(&it)) {
        if (number == 0)
            return it.data;
    }
    return nullptr;
}

} // namespace

X11Compositor::X11Compositor(QObject *parent)
    : QObject(parent)
{
    if (!connectToDisplay())
        return;
    notifier
        = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &X11Compositor::readEvents);
    const auto owner = reply(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    running = owner && owner->owner != XCB_NONE;
    // Replies may have pulled events off the socket into xcb's queue, where the notifier would not
    // see them. The notifier must exist by now, since readEvents uses it when the connection is
    // lost.
    readEvents(); // anything the replies brought along
}

X11Compositor::~X11Compositor()
{
    // Goes before the disconnect, which closes the descriptor it watches.
    delete notifier;
    // xcb_connect returns an object even when it fails, and that too must be released here.
    if (connection)
        xcb_disconnect(connection);
}

bool X11Compositor::connectToDisplay()
{
    int number = 0;
    connection = xcb_connect(nullptr, &number);
    xcb_screen_t *screen
        = xcb_connection_has_error(connection) ? nullptr : screenNumber(connection, number);
    if (!screen) {
        jwarn() << "Cannot ask the X server for its compositing manager: no connection";
        return false;
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(number);
    // The 0 has the server create the atom if it does not exist yet, so a manager that starts
    // later can be followed too.
    const auto atom = reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
        nullptr));
    // XFixes expects a client to state its version before its other requests; selection events are
    // there from version 1.
    const auto version = reply(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, 1, 0), nullptr));
    // This data belongs to xcb's cache and must not be freed, so it is not wrapped in reply().
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!atom || !version || !xfixes || !xfixes->present) {
        jwarn() << "Cannot follow the X server's compositing manager: no XFixes";
        return false;
    }
    selection = atom->atom;
    // The server assigns each extension its first event code at run time, so the code has to be
    // computed for this connection.
    selectionEvent = uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    xcb_xfixes_select_selection_input(connection, screen->root, selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(connection);
    return true;
}

void X11Compositor::readEvents()
{
    while (auto event = reply(xcb_poll_for_event(connection))) {
        // The top bit only marks an event sent by another client; the mask removes it before the
        // codes are compared.
        if ((event->response_type & 0x7f) != selectionEvent)
            continue;
        const auto *notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event.get());
        if (notify->selection == selection)
            take(notify->owner != XCB_NONE);
    }
    if (xcb_connection_has_error(connection)) {
        jwarn() << "Lost the X server: the windows keep their look";
        // A broken socket can stay readable, and the notifier would then fire again and again. The
        // last known state is kept.
        notifier->setEnabled(false);
    }
}

void X11Compositor::take(bool owned)
{
    // A selection that passes straight from one manager to another stays owned, so nothing is
    // emitted.
    if (owned == running)
        return;
    running = owned;
    emit changed(running);
}
#endif
