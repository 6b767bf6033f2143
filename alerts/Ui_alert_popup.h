#pragma once
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

class QDialog;

// The alert popup's form: the framed body with the group's icon and name,
// the alert text, the chat area with its reply line and SEND button, and the
// logo. Every widget sits on the frame.
class Ui_alert_popup
{
public:
    QFrame *frame = nullptr;
    QLabel *alertIcon = nullptr;
    QLabel *alertLabel = nullptr;
    QLabel *oldLabel = nullptr;
    QPushButton *dismissButton = nullptr;
    QTextEdit *AlertBox = nullptr;
    QTextEdit *AppendBox = nullptr;
    QLineEdit *replyTextBox = nullptr;
    QPushButton *replyButton = nullptr;
    QLabel *label_2 = nullptr;

    void setupUi(QDialog *dialog);

private:
    void setupTitle();
    void setupChat();
};
