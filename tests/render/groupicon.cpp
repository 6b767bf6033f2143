/*
 * Paints a 60 x 60 rounded square, inset by 2 pixels on a transparent image, then the first
 * character of the name in white; an empty name leaves the square bare.
 */
#include "groupicon.h"
#include <QFont>
#include <QImage>
#include <QPainter>

bool drawGroupIcon(const QString &path, const QColor &colour, const QString &name)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(36);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, name.left(1));
    painter.end();
    // The file format follows the suffix of the path.
    return image.save(path);
}
