/*
 * Starts and stops one shared movie on the labels' show and hide events, checking all labels
 * afresh each time instead of keeping a count.
 */
#include "settings/moviewhileshown.h"
#include <QEvent>
#include <QLabel>
#include <QMovie>

MovieWhileShown::MovieWhileShown(QMovie *movie, const QList<QLabel *> &labels, QObject *parent)
    : QObject(parent)
    , movie(movie)
{
    for (QLabel *label : labels) {
        label->setMovie(movie);
        label->installEventFilter(this);
        this->labels.append(label);
    }
    follow();
}

bool MovieWhileShown::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        follow();
    return QObject::eventFilter(watched, event);
}

void MovieWhileShown::follow()
{
    if (!movie)
        return;
    bool shown = false;
    // isVisible() is also false when a parent is hidden, so a label on a page not shown does not
    // count; a deleted label reads as null.
    for (const QPointer<QLabel> &label : qAsConst(labels))
        shown = shown || (label && label->isVisible());
    if (!shown)
        movie->stop();
    else if (movie->state() != QMovie::Running)
        movie->start();
}
