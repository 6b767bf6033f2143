#pragma once
#include <QObject>
#include <QPointer>

class QWidget;

// Keeps a floating window's look right for the desktop it is on. The
// window is translucent around its inner frame ("frame"): with a compositing
// manager that margin is clear, without one it would come out black, so the
// window's shape is cut to the frame instead and only the frame, opaque and
// square, is drawn. It follows the frame's size and the desktop's changes.
class FrameLook : public QObject
{
    Q_OBJECT
public:
    explicit FrameLook(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();

    QWidget *window;
    QPointer<QWidget> frame; // found once the window has its children
};
