#pragma once
#include <QFrame>
#include <QLabel>
#include <QPushButton>

class QDialog;

// The history window's form: the title "Active Alerts", a close button and
// five slots stacked one per row, each with its number, the group's icon,
// the group's name, the sender, the time and a detail button. The first
// slot carries the column captions.
class Ui_history
{
public:
    static constexpr int SlotCount = 5;

    struct EventSlot
    {
        QFrame *frame = nullptr;
        QLabel *number = nullptr;
        QLabel *icon = nullptr;
        QLabel *type = nullptr;
        QLabel *client = nullptr;
        QLabel *time = nullptr;
        QPushButton *detail = nullptr;
    };

    QFrame *frame = nullptr;
    QLabel *lblTitle = nullptr;
    QPushButton *pushButton = nullptr;
    QLabel *label_3 = nullptr; // "Alert Type:"
    QLabel *label_4 = nullptr; // "Sent By:"
    QLabel *label_5 = nullptr; // "At:"
    EventSlot eventSlots[SlotCount];

    void setupUi(QDialog *dialog);

private:
    void setupSlot(int index);
    void setupCaptions();
};
