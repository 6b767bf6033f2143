/*
 * Keeps one process-wide flag for whether a compositing manager runs. On X11 it starts from the
 * watcher's first answer and then follows the watcher's signal; both go through setRunning(),
 * which logs and announces only a real change.
 */
#include "platform/compositing.h"
#include "core/log.h"
#include "platform/x11compositor.h"
#include <QCoreApplication>
#include <QString>

Compositing &Compositing::instance()
{
    static Compositing desktop;
    return desktop;
}

void Compositing::watchDesktop(const QString &platformName)
{
    if (watch)
        return;
#if !defined(Q_OS_MACOS)
    if (platformName != QLatin1String("xcb"))
        return;
    auto *x11 = new X11Compositor(this);
    // Set before the check below, so a later call returns early even when the watcher could not
    // start.
    watch = x11;
    if (!x11->isWatching())
        return;
    setRunning(x11->isRunning());
    connect(x11, &X11Compositor::changed, this, &Compositing::setRunning);
#else
    Q_UNUSED(platformName)
#endif
}

void Compositing::setRunning(bool now)
{
    if (now == running)
        return;
    running = now;
    if (running)
        jlog() << "Compositing manager running: windows drawn translucent";
    else
        jlog() << "No compositing manager: windows drawn opaque";
    emit changed(running);
}
