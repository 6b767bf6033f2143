#pragma once
#include <QColor>
#include <QString>

// A 64 x 64 group icon for the screens: a coloured rounded square with the
// group's initial, written as PNG to `path`.
bool drawGroupIcon(const QString &path, const QColor &colour, const QString &name);
