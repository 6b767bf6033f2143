#pragma once
#include <QObject>

class QWidget;

// Return or Enter on a focused push button presses it, as Space does. The
// windows' buttons are no default buttons, so that Return in a text field
// reaches only the field's own handler, and Qt lets Return press only a
// default button: this gives Return back to the button that has the focus.
class ReturnKey : public QObject
{
    Q_OBJECT
public:
    // Watches every push button of `window`: made once the form is built.
    explicit ReturnKey(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
