/*
 * Builds the shared style sheets, window set-up, buttons, icons and stack pages from which
 * settings windows are put together. No state is kept here except the two icons, which are made on
 * first use and handed out by reference until the program ends. Widgets made here belong to the
 * given parent or stack, so callers do not delete them.
 */
#include "settings/dialogstyle.h"
#include "settings/framelook.h"
#include "settings/uifont.h"
#include <QIcon>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

namespace dialogstyle {

QString windowSheet()
{
    return QStringLiteral("font-family: \"%1\"; color: #444444;").arg(uifont::family());
}

QString frameSheet()
{
    // The id selector keeps border and gradient on the frame itself; labels are QFrames too and
    // would otherwise get them.
    return QStringLiteral("QFrame#frame { border: 1px solid #aaaaaa; border-radius: 0px;"
                          " background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1,"
                          " stop:0 #FFFFFF, stop:1 #dddddd); }"
                          "QPushButton { color: #538cc6; font-size: 15px; font-weight: bold; }"
                          "QPushButton:disabled { color: #cccccc; }"
                          "QCheckBox:disabled, QComboBox:disabled { color: #aaaaaa; }");
}

void makeFloating(QWidget *window)
{
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    // Owned by the window and deleted with it.
    new FrameLook(window);
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text, const QRect &rect)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(rect);
    button->setText(text);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

const QIcon &closeIcon()
{
    static const QIcon icon(QStringLiteral(":/icons/cm_x_gray.png"));
    return icon;
}

const QIcon &productIcon()
{
    static const QIcon icon(QStringLiteral(":/icons/icon.png"));
    return icon;
}

QWidget *addPage(QStackedWidget *stack, const char *name)
{
    auto *page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    // Bound to the page's own name, since a bare rule would also reach the widgets placed on the
    // page.
    page->setStyleSheet(
        QStringLiteral("QWidget#%1 { background: transparent; }").arg(QString::fromLatin1(name)));
    stack->addWidget(page);
    return page;
}

} // namespace dialogstyle
