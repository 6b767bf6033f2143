#pragma once
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <functional>

class QWidget;

// Keeps the notices beside the bar (the connection error, the alerts
// missed while offline) where they belong: stacked away from the bar in the
// order they were shown, none over another, and beside the bar wherever it
// is dragged or however it grows.
class BarNotices : public QObject
{
    Q_OBJECT
public:
    // Top-left corners for windows of these sizes stacked beside the bar.
    using Stack = std::function<QList<QPoint>(const QList<QSize> &sizes)>;

    BarNotices(QWidget *bar, Stack stack);

    // From now on `notice` is kept in the stack whenever it is shown; one
    // shown already takes its place at once.
    void track(QWidget *notice);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *bar;
    Stack stack;
    QList<QPointer<QWidget>> order; // the oldest shown first
};
