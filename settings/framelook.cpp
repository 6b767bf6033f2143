/*
 * Recomputes the window's mask when the window is polished or shown, when its inner frame moves or
 * resizes, and when Compositing reports a change.
 */
#include "settings/framelook.h"
#include "platform/compositing.h"
#include <QEvent>
#include <QFrame>
#include <QWidget>

FrameLook::FrameLook(QWidget *window)
    : QObject(window)
    , window(window)
{
    window->installEventFilter(this);
    connect(&Compositing::instance(), &Compositing::changed, this, &FrameLook::apply);
}

bool FrameLook::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == window && (type == QEvent::Show || type == QEvent::Polish))
        apply();
    else if (watched == frame && (type == QEvent::Resize || type == QEvent::Move))
        apply();
    return false;
}

void FrameLook::apply()
{
    // Looked up again until it exists; its filter is installed once, when it is found.
    if (!frame) {
        frame = window->findChild<QFrame *>(QStringLiteral("frame"), Qt::FindDirectChildrenOnly);
        if (frame)
            frame->installEventFilter(this);
    }
    // The frame is a direct child, so its geometry is already in window coordinates: at (10,10)
    // sized 210x180, just that rectangle stays visible.
    if (Compositing::instance().isRunning() || !frame)
        window->clearMask();
    else
        window->setMask(frame->geometry());
}
