#pragma once
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

// The widget tree of the advanced options window: three groups of machine-wide
// switches on the framed 460 x 280 window, the start at login beside SAVE and
// CANCEL.
class Ui_advanced_options
{
public:
    QFrame *frame = nullptr;
    QLabel *label_21 = nullptr;

    QGroupBox *groupBox = nullptr;
    QCheckBox *chkDefaultAutoLogin = nullptr;
    QCheckBox *chkExitOnFailure = nullptr;
    QCheckBox *chkADLogin = nullptr;

    QGroupBox *groupBox_2 = nullptr;
    QCheckBox *chkStaticLocation = nullptr;
    QCheckBox *chkStaticLocation_2 = nullptr;

    QGroupBox *groupBox_3 = nullptr;
    QCheckBox *chkRecvOnly = nullptr;
    QCheckBox *chkNoRecvOnly = nullptr;
    QCheckBox *chkNoConnFail = nullptr;

    QCheckBox *chkStartAtLogin = nullptr;

    QPushButton *btnAdvBack = nullptr;
    QPushButton *btnAdvOK = nullptr;

    void setupUi(QWidget *window);

private:
    void setupAutoLoginGroup();
    void setupLocationGroup();
    void setupReceiveOnlyGroup();
};
