#include "settings/settings.h"

settings::settings(QWidget *parent, int card)
    : QDialog(parent)
{
    Q_UNUSED(card)
    resize(230, 200);
}
