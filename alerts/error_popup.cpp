/*
 * Fills the popup with a reason at construction and lets setReason replace the text later, so the
 * same window can report one failure after another; the button only closes it.
 */
#include "alerts/error_popup.h"
#include "alerts/Ui_error_popup.h"
#include "settings/dialogstyle.h"

error_popup *errorPopup = nullptr;

error_popup::error_popup(QWidget *parent, QString reason)
    : QDialog(parent)
    , ui(new Ui_error_popup)
{
    dialogstyle::makeFloating(this);
    ui->setupUi(this);
    connect(ui->pushButton, &QPushButton::clicked, this, &error_popup::on_pushButton_clicked);
    setReason(reason);
}

error_popup::~error_popup()
{
    delete ui;
}

void error_popup::setReason(QString reason)
{
    ui->lblErrorCode->setText(reason);
}

void error_popup::on_pushButton_clicked()
{
    close();
}
