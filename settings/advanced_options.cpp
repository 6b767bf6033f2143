/*
 * Shows the machine-wide switches as check boxes and saves them on request. The constructor copies
 * the stored flags from svar::np_ss into the boxes; after that the click handlers change only the
 * boxes, keep dependent ones in step and put up warnings. Nothing is stored until SAVE passes each
 * box to writer and updates the start at login. Both SAVE and CANCEL emit closed() and close the
 * window.
 */
#include "settings/advanced_options.h"
#include "core/svar.h"
#include "platform/autostart.h"
#include "settings/Ui_advanced_options.h"
#include "settings/dialogstyle.h"
#include "settings/uifont.h"
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

// Saving goes through this function while loading reads svar::np_ss directly, so replacing it
// redirects only the writes. The lambda touches np_ss when called, not when assigned, so the order
// in which the two are initialised does not matter.
advanced_options::Writer advanced_options::writer
    = [](const QString &key, bool value) { svar::np_ss.setValue(key, value); };

advanced_options::advanced_options(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_advanced_options)
{
    // A window before it is placed, so the position counts on the screen.
    dialogstyle::makeFloating(this);
    // Must precede the move below, which needs the window's final size. On a 1920 x 1080 screen at
    // the origin, a 460 x 280 window goes to 959 - 229 = 730 and 539 - 139 = 400.
    ui->setupUi(this);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    QFont title = uifont::arial(22);
    title.setWeight(75);
    ui->label_21->setFont(title);

    // Hidden but not left out: its boxes are still loaded, and SAVE writes their values back.
    ui->groupBox_3->hide();
    loadSwitches();
    connectWidgets();
}

advanced_options::~advanced_options()
{
    // Frees only the struct of pointers; it has no destructor that would delete the widgets, which
    // are left to Qt's parent ownership.
    delete ui;
}

void advanced_options::loadSwitches()
{
    const ConfigStore &ss = svar::np_ss;
    ui->chkDefaultAutoLogin->setChecked(ss.flag(gset::AutoLogin));
    ui->chkExitOnFailure->setChecked(ss.flag(gset::ADFailExit));
    ui->chkADLogin->setChecked(ss.flag(gset::ADLogin));
    // The names do not match the keys: chkStaticLocation_2 stands for DisableLocation,
    // chkStaticLocation for StaticLocation.
    ui->chkStaticLocation_2->setChecked(ss.flag(gset::DisableLocation));
    ui->chkStaticLocation->setChecked(ss.flag(gset::StaticLocation));
    ui->chkRecvOnly->setChecked(ss.flag(gset::ReceiveOnly));
    ui->chkNoRecvOnly->setChecked(ss.flag(gset::NoReceiveOnly));
    ui->chkNoConnFail->setChecked(ss.flag(gset::NoConnFail));
    ui->chkStartAtLogin->setChecked(ss.flag(gset::StartAtLogin));

    // setChecked does not emit clicked, so the handlers that enable the dependent boxes have not
    // run; their rule is applied here for the opening state.
    ui->chkNoConnFail->setEnabled(ss.flag(gset::ReceiveOnly));
    ui->chkStaticLocation_2->setEnabled(ss.flag(gset::StaticLocation));
}

void advanced_options::connectWidgets()
{
    // clicked and not toggled: it comes from the user's action and not from setChecked, so loading
    // the switches raises no warnings and a handler can reset a box without being called again.
    connect(ui->chkExitOnFailure, &QCheckBox::clicked, this,
            &advanced_options::on_chkExitOnFailure_clicked);
    connect(ui->chkStaticLocation, &QCheckBox::clicked, this,
            &advanced_options::on_chkStaticLocation_clicked);
    connect(ui->chkStaticLocation_2, &QCheckBox::clicked, this,
            &advanced_options::on_chkStaticLocation_2_clicked);
    connect(ui->chkRecvOnly, &QCheckBox::clicked, this, &advanced_options::on_chkRecvOnly_clicked);
    connect(ui->chkNoRecvOnly, &QCheckBox::clicked, this,
            &advanced_options::on_chkNoRecvOnly_clicked);
    connect(ui->btnAdvOK, &QPushButton::clicked, this, &advanced_options::on_btnAdvOK_clicked);
    connect(ui->btnAdvBack, &QPushButton::clicked, this, &advanced_options::on_btnAdvBack_clicked);
}

void advanced_options::on_chkExitOnFailure_clicked(bool checked)
{
    if (!checked)
        return;
    // The box is already ticked when this question appears, so any answer but Yes has to take the
    // tick back.
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        this, QStringLiteral("Advanced Setting"),
        QStringLiteral("Warning: If an auto login fails while this setting is set to true, the "
                       "client will NOT be able to be opened unless the settings are manually "
                       "edited or the client is reinstalled! \n Do you wish to continue? "),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        ui->chkExitOnFailure->setChecked(false);
}

void advanced_options::on_chkStaticLocation_clicked(bool checked)
{
    // The second box depends on this one: without it, it is unticked as well as disabled, because
    // SAVE reads disabled boxes too.
    ui->chkStaticLocation_2->setEnabled(checked);
    if (!checked)
        ui->chkStaticLocation_2->setChecked(false);
}

void advanced_options::on_chkStaticLocation_2_clicked()
{
    // A missing key counts as empty: no fixed location is stored either way.
    if (!svar::np_ss.text(gset::StaticLocationId).isEmpty())
        return;
    QMessageBox::warning(this, QStringLiteral("Location not set"),
                         QStringLiteral("A location for this client must be set with the Global "
                                        "Location option enabled BEFORE this option can be used."),
                         QMessageBox::Ok);
}

// The same rule as for the location pair: chkNoConnFail can be ticked only while chkRecvOnly is.
void advanced_options::on_chkRecvOnly_clicked(bool checked)
{
    ui->chkNoConnFail->setEnabled(checked);
    if (!checked)
        ui->chkNoConnFail->setChecked(false);
}

void advanced_options::on_chkNoRecvOnly_clicked(bool checked)
{
    if (!checked)
        return;
    QMessageBox::information(this, QStringLiteral("FYI"),
                             QStringLiteral("Advanced Options can still be opened in Receive "
                                            "Only mode."),
                             QMessageBox::Ok);
}

void advanced_options::on_btnAdvOK_clicked()
{
    // All nine switches are written, changed or not, so the store afterwards matches the boxes.
    writer(gset::AutoLogin, ui->chkDefaultAutoLogin->isChecked());
    writer(gset::ADLogin, ui->chkADLogin->isChecked());
    writer(gset::StaticLocation, ui->chkStaticLocation->isChecked());
    writer(gset::DisableLocation, ui->chkStaticLocation_2->isChecked());
    writer(gset::ADFailExit, ui->chkExitOnFailure->isChecked());
    writer(gset::ReceiveOnly, ui->chkRecvOnly->isChecked());
    writer(gset::NoReceiveOnly, ui->chkNoRecvOnly->isChecked());
    writer(gset::NoConnFail, ui->chkNoConnFail->isChecked());
    writer(gset::StartAtLogin, ui->chkStartAtLogin->isChecked());
    // The flag just written only records the choice; this call applies it for the path of the
    // running program.
    AutoStart(QCoreApplication::applicationFilePath()).set(ui->chkStartAtLogin->isChecked());
    emit closed();
    close();
}

void advanced_options::on_btnAdvBack_clicked()
{
    // No undo is needed, since no handler has written to the store; the edits go with the boxes.
    emit closed();
    close();
}
