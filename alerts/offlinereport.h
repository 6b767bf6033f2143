#pragma once
#include "core/alert_info.h"
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>

class QWidget;
class alert_mini_popup;
class alert_popup;

// The windows of the alerts missed while the client was offline: the
// notice beside the bar that says how many there are, and the full popups
// that show an alert again as having happened earlier (also for the
// history window's detail buttons).
class OfflineReport : public QObject
{
    Q_OBJECT
public:
    // Top-left corner for a window of this size beside the bar.
    using BesideBar = std::function<QPoint(int width, int height)>;
    // Top-left corner for the next full popup of the rectangle's size.
    using Cascade = std::function<QPoint(const QRect &popup)>;

    // `window` is the parent of the notice and the popups; icons are read
    // from `cacheDir`.
    OfflineReport(QWidget *window, BesideBar besideBar, QString cacheDir);

    // "N alerts received while offline". One notice at a time: while it is
    // open it is brought up to date and to the front. Its click calls
    // `clicked`.
    void showNotice(int count, std::function<void()> clicked);
    // Opens one past alert in a full popup, without sound, at the place
    // `cascade` gives. Its group's cached icon, or the built-in one.
    alert_popup *openOldAlert(const alert_info &oldalert, const Cascade &cascade);

    static QString noticeText(int count);

signals:
    // A new notice has opened (one brought up to date is the one before).
    void noticeShown(QWidget *notice);

private:
    QPointer<QWidget> window;
    BesideBar besideBar;
    QString cacheDir;
    QPointer<alert_mini_popup> notice;
};
