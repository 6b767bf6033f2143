/*
 * Creates the window, fills it, places it by its size and shows it last; a QPointer, which Qt
 * clears when the window is destroyed, serves as the open flag.
 */
#include "alerts/historyopener.h"
#include "alerts/history.h"
#include "core/log.h"
#include "core/svar.h"
#include <QWidget>

HistoryOpener::HistoryOpener(QWidget *window, BesideBar besideBar)
    : QObject(window)
    , window(window)
    , besideBar(std::move(besideBar))
{
}

void HistoryOpener::showHistory(const QList<alert_info> &active)
{
    if (svar::FirstLogin || isOpen() || !window)
        return;
    jlog() << "Showing history";
    histwin = new history(window);
    histwin->populate(active);
    histwin->move(besideBar(histwin->width(), histwin->height()));
    connect(histwin, &history::oldAlert, this, &HistoryOpener::oldAlert);
    // Qt clears QPointers before it emits destroyed, so isOpen() is already false when
    // historyClosed goes out.
    connect(histwin, &QObject::destroyed, this, &HistoryOpener::windowGone);
    histwin->show();
}

void HistoryOpener::refresh(const QList<alert_info> &active)
{
    if (histwin)
        histwin->populate(active);
}

void HistoryOpener::windowGone()
{
    jlog() << "History closed";
    emit historyClosed();
}
