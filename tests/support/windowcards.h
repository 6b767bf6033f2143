#pragma once
// The cards a client's window shows, found and answered as a user would:
// for the tests that drive a whole window (they link the widgets).
#include "settings/settings.h"
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

namespace windowcards {

// The visible settings dialog among the window's children that shows card
// `number`, or null.
inline settings *visible(const QObject *window, int number)
{
    if (!window)
        return nullptr;
    for (settings *s : window->findChildren<settings *>()) {
        auto *stack = s->findChild<QStackedWidget *>("stackedWidget");
        if (s->isVisible() && stack && stack->currentIndex() == number)
            return s;
    }
    return nullptr;
}

// Clicks the card's button of that name.
inline void click(settings *card, const char *button)
{
    auto *b = card->findChild<QPushButton *>(button);
    QVERIFY2(b, button);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Types the credentials on the login card and presses its OK.
inline void typeLogin(settings *card, const QString &user, const QString &pass, const QString &cust,
                      bool remember)
{
    auto *u = card->findChild<QLineEdit *>("txtCUser");
    auto *p = card->findChild<QLineEdit *>("txtCPass");
    auto *c = card->findChild<QLineEdit *>("txtCCust");
    u->clear();
    p->clear();
    c->clear();
    QTest::keyClicks(u, user);
    QTest::keyClicks(p, pass);
    QTest::keyClicks(c, cust);
    card->findChild<QCheckBox *>("chkCRemLogin")->setChecked(remember);
    click(card, "btnCLogOK");
}

} // namespace windowcards
