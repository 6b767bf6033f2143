#pragma once
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

// The bar's form: grip, location button, status dot and busy indicator on a
// strip 23 pixels wide; the alert buttons are added to its right.
class Ui_MainWindow
{
public:
    QWidget *centralWidget = nullptr;
    QLabel *label = nullptr;
    QPushButton *btnLocation = nullptr;
    QLabel *blinkingDot = nullptr;
    QLabel *loadLabel = nullptr;

    void setupUi(QMainWindow *window);
};
