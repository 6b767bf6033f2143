/*
 * Builds the bar's fixed form in code. Every widget is a child of centralWidget at pixel
 * coordinates without a layout, so resizing the window moves none of them. The member pointers are
 * null until setupUi() has run. Where widgets overlap, the one created later lies on top, so the
 * order of creation matters.
 */
#include "bar/Ui_MainWindow.h"
#include "settings/hidpi.h"
#include <QIcon>

void Ui_MainWindow::setupUi(QMainWindow *window)
{
    window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(120, 37);
    window->setWindowOpacity(0.5);
    window->setWindowTitle(QStringLiteral("Jorvessen"));

    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));

    label = new QLabel(centralWidget);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(0, 0, 10, 37);
    label->setPixmap(hidpi::pixmap(QStringLiteral(":/icons/grip.png")));
    // Stretches the grip picture to the label's 10 by 37 pixels whatever its own size.
    label->setScaledContents(true);

    btnLocation = new QPushButton(centralWidget);
    btnLocation->setObjectName(QStringLiteral("btnLocation"));
    // Starts at x = 8 while the grip ends at x = 9; the button is created later and so covers
    // those two columns.
    btnLocation->setGeometry(8, 1, 16, 21);
    btnLocation->setFlat(true);
    btnLocation->setIcon(QIcon(QStringLiteral(":/icons/location.png")));
    btnLocation->setIconSize(QSize(20, 20));
    btnLocation->setAccessibleName(QStringLiteral("Set location"));

    blinkingDot = new QLabel(centralWidget);
    blinkingDot->setObjectName(QStringLiteral("blinkingDot"));
    blinkingDot->setGeometry(11, 24, 10, 10);
    // The dot starts red, with the same picture that WindowReceivers::showSilentAlert() sets.
    blinkingDot->setPixmap(hidpi::pixmap(QStringLiteral(":/icons/redDot.png")));
    blinkingDot->setScaledContents(true);
    blinkingDot->setAccessibleName(QStringLiteral("Connection status"));

    loadLabel = new QLabel(centralWidget);
    loadLabel->setObjectName(QStringLiteral("loadLabel"));
    // Covers the dot's whole area, x 11 to 20 and y 24 to 33, and lies above it; without content
    // the label lets the dot show through.
    loadLabel->setGeometry(8, 22, 15, 15);
    // Not scaled: a scaled label would draw the ratio-2 animation at half size.
    loadLabel->setAlignment(Qt::AlignCenter);
    loadLabel->setAccessibleName(QStringLiteral("Busy"));

    // The window takes ownership of centralWidget and with it of all the widgets above.
    window->setCentralWidget(centralWidget);
}
