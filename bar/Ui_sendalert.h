#pragma once
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

class QDialog;

// The send-alert dialog's form: the group's icon and name over a stack of
// five pages (message and SEND, sending, sent, offline, no longer valid).
class Ui_sendalert
{
public:
    QFrame *frame = nullptr;
    QLabel *alerticon = nullptr;
    QLabel *alertLabel = nullptr;
    QFrame *cancelHighlight = nullptr;
    QPushButton *btnCancel = nullptr;
    QStackedWidget *alertDetail = nullptr;

    // 0: the message and SEND
    QWidget *prepSend = nullptr;
    QPlainTextEdit *txtDetails = nullptr;
    QLabel *lengthCounterLabel = nullptr;
    QGroupBox *groupBox = nullptr;
    QPushButton *btnSetLoc = nullptr;
    QLabel *currentLocationLabel = nullptr;
    QPushButton *btnSend = nullptr;

    // 1: the request is under way
    QWidget *sending = nullptr;
    QLabel *sendingLabel = nullptr;

    // 2: sent
    QWidget *alertReceived = nullptr;
    QLabel *receivedLabel = nullptr;
    QPushButton *btnDismiss = nullptr;

    // 3: the web API could not be reached
    QWidget *alertError = nullptr;
    QLabel *offlineLabel = nullptr;
    QPushButton *btnDismiss2 = nullptr;

    // 4: the group is no longer among the user's groups
    QWidget *alertNotValid = nullptr;
    QLabel *notValidLabel = nullptr;
    QPushButton *btnDismiss3 = nullptr;

    void setupUi(QDialog *dialog);

private:
    QWidget *addPage(const char *name);
    void setupHeader();
    void setupCloseButton();
    void setupPrepSendPage();
    void setupSendingPage();
    void setupReceivedPage();
    void setupErrorPage();
    void setupNotValidPage();
};
