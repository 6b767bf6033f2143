/*
 * Filters key presses on the push buttons present at construction and turns an unmodified Return
 * or Enter into a click.
 */
#include "settings/returnkey.h"
#include <QKeyEvent>
#include <QPushButton>

ReturnKey::ReturnKey(QWidget *window)
    : QObject(window)
{
    for (QPushButton *button : window->findChildren<QPushButton *>())
        button->installEventFilter(this);
}

bool ReturnKey::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that one is masked out; Ctrl+Return, for
    // instance, goes on to the button.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier))
        return false;
    auto *button = static_cast<QPushButton *>(watched);
    if (button->autoDefault() || button->isDefault())
        return false; // Qt's own handling presses it
    button->click();
    return true;
}
