#pragma once
// Answers every message box that opens while it lives (the boxes run their
// own modal loop) with one button, and records what each box said.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

class BoxAnswerer
{
public:
    struct Seen
    {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    explicit BoxAnswerer(QMessageBox::StandardButton answer)
        : answer(answer)
    {
        QObject::connect(&timer, &QTimer::timeout, [this]() { answerOpenBoxes(); });
        timer.start(5);
    }

    QList<Seen> seen;

private:
    void answerOpenBoxes()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(window);
            if (!box || !box->isVisible())
                continue;
            seen.append({box->icon(), box->windowTitle(), box->text(), box->standardButtons()});
            if (QAbstractButton *button = box->button(answer))
                button->click();
            else
                box->reject();
        }
    }

    QMessageBox::StandardButton answer;
    QTimer timer;
};
