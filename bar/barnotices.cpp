/*
 * Watches the bar and its notices through one event filter and lays out the visible notices again
 * whenever the bar moves or resizes or a notice is shown or hidden. The positions come from the
 * function given at construction.
 */
#include "bar/barnotices.h"
#include <QEvent>
#include <QWidget>

BarNotices::BarNotices(QWidget *bar, Stack stack)
    : QObject(bar)
    , bar(bar)
    , stack(std::move(stack))
{
    bar->installEventFilter(this);
}

void BarNotices::track(QWidget *notice)
{
    if (!order.contains(notice)) {
        order.append(notice);
        notice->installEventFilter(this);
    }
    if (notice->isVisible())
        place();
}

bool BarNotices::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == bar) {
        if (type == QEvent::Move || type == QEvent::Resize)
            place();
        return false;
    }
    if (type == QEvent::Show) {
        // The newest goes furthest from the bar, so none of the others moves.
        auto *notice = static_cast<QWidget *>(watched);
        order.removeAll(notice);
        order.append(notice);
        place();
    } else if (type == QEvent::Hide) {
        place();
    }
    // The filter only observes: false lets each event go on to its widget. Moves made by place()
    // are ignored for notices, so they start no new round.
    return false;
}

void BarNotices::place()
{
    // A QPointer turns null when its notice is deleted; those entries must go before the loop
    // dereferences them.
    order.removeAll(nullptr);
    QList<QWidget *> shown;
    QList<QSize> sizes;
    for (QWidget *notice : qAsConst(order)) {
        if (notice->isVisible()) {
            shown.append(notice);
            sizes.append(notice->size());
        }
    }
    // The function must return one point for each size, in the same order.
    const QList<QPoint> corners = stack(sizes);
    for (int i = 0; i < shown.size(); ++i)
        shown[i]->move(corners[i]);
}
