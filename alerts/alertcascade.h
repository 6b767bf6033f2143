#pragma once
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where full alert popups open: the first in the centre of the primary
// screen, each further one a step right of and below the last one still
// open, and back at (0, 0) when that would reach past the available area.
// Each popup takes one position when it opens and gives one back when it
// closes; the one given back is always the last.
class AlertCascade
{
public:
    struct Screens
    {
        QRect primary;   // geometry of the primary screen
        QRect available; // available area of the screen that holds the main window
    };

    static constexpr int Step = 25;
    int step = Step;

    QPoint next(const QSize &popup, const Screens &screens);
    void release();
    const QList<QPoint> &positions() const { return taken; }

private:
    QList<QPoint> taken; // oldest first
};
