#pragma once
#include "alerts/history.h"
#include "core/alert_info.h"
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QWidget;

// Opens the history window beside the bar, one at a time, and hands its
// detail buttons and its end on. Nothing opens before the first setup of
// the session has completed.
class HistoryOpener : public QObject
{
    Q_OBJECT
public:
    // Top-left corner for a window of this size beside the bar.
    using BesideBar = std::function<QPoint(int width, int height)>;

    HistoryOpener(QWidget *window, BesideBar besideBar);

    // The open window, or null.
    history *openWindow() const { return histwin; }
    bool isOpen() const { return !histwin.isNull(); }

public slots:
    // Opens the window on `active` (the first five are shown).
    void showHistory(const QList<alert_info> &active);
    // Shows `active` in the open window, if there is one.
    void refresh(const QList<alert_info> &active);

signals:
    // A detail button of the window was pressed.
    void oldAlert(alert_info oldalert);
    // The window has gone.
    void historyClosed();

private:
    void windowGone();

    QPointer<QWidget> window;
    BesideBar besideBar;
    QPointer<history> histwin;
};
