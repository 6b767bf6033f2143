/*
 * Draws small PNG icons and synthesises short WAV tones from nothing but their names, and hands
 * them back by name. Adding a name makes its bytes once and keeps them in a hash; the const
 * getters only look up, so a name has to be added before it can be served. One name filter guards
 * both adding and looking up. An icon's picture and colour come from a keyword table, and a name
 * that matches no keyword gets a ring in a hue hashed from the name.
 */
#include "mediastore.h"
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QtEndian>
#include <cmath>

// A name shared by several groups is drawn only the first time. A name that fails the filter is
// dropped silently, and icon() then returns false for it.
void MediaStore::addIcon(const QString &name)
{
    if (isPlainName(name) && !icons.contains(name))
        icons.insert(name, drawIcon(name));
}

void MediaStore::addSound(const QString &name)
{
    if (isPlainName(name) && !sounds.contains(name))
        sounds.insert(name, makeSound(name));
}

bool MediaStore::icon(const QString &name, QByteArray *bytes) const
{
    return lookup(icons, name, bytes);
}
bool MediaStore::sound(const QString &name, QByteArray *bytes) const
{
    return lookup(sounds, name, bytes);
}

// Leaves *bytes untouched when it returns false, so callers must test the result before using
// them.
bool MediaStore::lookup(const QHash<QString, QByteArray> &table, const QString &name,
                        QByteArray *bytes)
{
    if (!isPlainName(name) || !table.contains(name))
        return false;
    *bytes = table.value(name);
    return true;
}

// Refuses what could act as a path instead of a file name: either kind of separator, the two dot
// entries, an embedded NUL and the empty name. Only a whole ".." is refused, so "a..b" passes.
bool MediaStore::isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && name != "."
           && name != ".." && !name.contains(QChar(0));
}

namespace {

// The pictures of the demo's groups, chosen by a word in the icon's name;
// each is white on a disc of its own colour.
enum class Picture { Flame, Cross, Exclamation, Bell, Padlock, Ring };

struct IconStyle
{
    const char *word;
    Picture picture;
    QRgb colour;
};

// The order decides, because styleOf() takes the first word found: "firebell" becomes a flame, not
// a bell. The colours are 0xRRGGBB; QColor ignores the missing alpha and makes them opaque.
const IconStyle iconStyles[] = {
    {"fire", Picture::Flame, 0xd84315},        {"flame", Picture::Flame, 0xd84315},
    {"medic", Picture::Cross, 0x2e7d32},       {"aid", Picture::Cross, 0x2e7d32},
    {"panic", Picture::Exclamation, 0x6a1b9a}, {"drill", Picture::Bell, 0x1565c0},
    {"bell", Picture::Bell, 0x1565c0},         {"lock", Picture::Padlock, 0x37474f},
};

// Coordinates are pixels of the 64 x 64 canvas. The inner tongue is cut out, so the disc's colour
// shows through it.
QPainterPath flame()
{
    QPainterPath outer;
    outer.moveTo(32, 9);
    outer.cubicTo(37, 20, 48, 26, 47, 40);
    outer.cubicTo(46, 50, 39, 55, 32, 55);
    outer.cubicTo(24, 55, 17, 50, 17, 41);
    outer.cubicTo(17, 32, 23, 28, 25, 20);
    outer.cubicTo(29, 25, 29, 30, 30, 33);
    outer.cubicTo(32, 25, 28, 17, 32, 9);
    QPainterPath inner;
    inner.moveTo(32, 33);
    inner.cubicTo(35, 39, 40, 42, 39, 47);
    inner.cubicTo(38, 51, 35, 52, 32, 52);
    inner.cubicTo(28, 52, 25, 50, 25, 46);
    inner.cubicTo(25, 42, 30, 39, 32, 33);
    return outer.subtracted(inner);
}

QPainterPath cross()
{
    QPainterPath upright;
    upright.addRoundedRect(QRectF(26, 13, 12, 38), 2, 2);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(13, 26, 38, 12), 2, 2);
    return upright.united(bar);
}

QPainterPath exclamation()
{
    QPainterPath path;
    path.moveTo(27, 14);
    path.lineTo(37, 14);
    path.lineTo(35, 39);
    path.lineTo(29, 39);
    path.closeSubpath();
    path.addEllipse(QPointF(32, 47), 4.5, 4.5);
    return path;
}

QPainterPath bell()
{
    QPainterPath path;
    path.moveTo(19, 44);
    path.cubicTo(23, 40, 23, 36, 23, 30);
    path.cubicTo(23, 23, 27, 18, 32, 18);
    path.cubicTo(37, 18, 41, 23, 41, 30);
    path.cubicTo(41, 36, 41, 40, 45, 44);
    path.closeSubpath();
    QPainterPath parts;
    parts.addRoundedRect(QRectF(17, 42, 30, 5), 2, 2);
    parts.addEllipse(QPointF(32, 50), 3.5, 3.5);
    parts.addEllipse(QPointF(32, 16), 2.5, 2.5);
    // The body reaches down to y 44 and the rim starts at 42. In one path the default odd-even
    // fill would leave that overlap unpainted, so the shapes are united.
    return path.united(parts);
}

QPainterPath padlock()
{
    QPainterPath shackle;
    shackle.moveTo(23, 31);
    shackle.lineTo(23, 24);
    // Qt counts positive angles anticlockwise: from 180 degrees, the left end at (23, 24), a sweep
    // of -180 runs over the top to (41, 24).
    shackle.arcTo(QRectF(23, 14, 18, 20), 180, -180);
    shackle.lineTo(41, 31);
    QPainterPathStroker stroker;
    stroker.setWidth(5);
    QPainterPath body;
    body.addRoundedRect(QRectF(17, 29, 30, 23), 3, 3);
    QPainterPath keyhole;
    keyhole.addEllipse(QPointF(32, 38), 3.5, 3.5);
    keyhole.addRect(QRectF(30.5, 38, 3, 8));
    // drawIcon() paints without a pen, so the open shackle line must first become a filled
    // outline. The keyhole is subtracted last, to cut through the finished body.
    return stroker.createStroke(shackle).united(body).subtracted(keyhole);
}

QPainterPath pictureOf(Picture picture)
{
    switch (picture) {
    case Picture::Flame: return flame();
    case Picture::Cross: return cross();
    case Picture::Exclamation: return exclamation();
    case Picture::Bell: return bell();
    case Picture::Padlock: return padlock();
    case Picture::Ring: break;
    }
    // The odd-even fill turns the inner circle into a hole, leaving a band from radius 8 to 12.
    QPainterPath ring;
    ring.addEllipse(QPointF(32, 32), 12, 12);
    ring.addEllipse(QPointF(32, 32), 8, 8);
    return ring;
}

IconStyle styleOf(const QString &name)
{
    for (const IconStyle &style : iconStyles) {
        if (name.contains(QLatin1String(style.word), Qt::CaseInsensitive))
            return style;
    }
    // The remainder is a valid hue: a hash of 725 gives 5.
    return {"", Picture::Ring, QColor::fromHsv(int(qHash(name) % 360), 200, 200).rgb()};
}

} // namespace

// A white picture on a disc of the group's colour, on a transparent
// background. The disc's colour is also at (8, 32), where the client takes
// a popup's frame colour from.
QByteArray MediaStore::drawIcon(const QString &name)
{
    const IconStyle style = styleOf(name);
    QImage image(64, 64, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so this has to come before any painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(style.colour));
    // The disc spans x 2 to 62. The picture reaching furthest left is the cross, at x 13, so the
    // pixel at (8, 32) stays uncovered.
    painter.drawEllipse(QPointF(32, 32), 30, 30);
    painter.setBrush(Qt::white);
    painter.drawPath(pictureOf(style.picture));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A quarter of a second of a sine tone, 8 kHz 16-bit mono PCM.
QByteArray MediaStore::makeSound(const QString &name)
{
    const int rate = 8000;
    const int samples = rate / 4;
    // The remainder is 0 to 399, giving 440 to 839 Hz, well below the 4000 Hz limit of this sample
    // rate.
    const double frequency = 440.0 + double(qHash(name) % 400);
    QByteArray pcm(samples * 2, '\0');
    for (int i = 0; i < samples; ++i) {
        // The peak of 8000 is within the 16-bit range of 32767, so the cast cannot overflow.
        const auto value = qint16(8000 * std::sin(2 * M_PI * frequency * i / rate));
        qToLittleEndian<qint16>(value, pcm.data() + 2 * i);
    }
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian<quint32>(v, b.data());
        return b;
    };
    auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian<quint16>(v, b.data());
        return b;
    };
    QByteArray wav;
    // The RIFF size leaves out its own first 8 bytes: 4000 bytes of samples give 4036 here and a
    // file of 4044.
    wav += "RIFF" + le32(36 + pcm.size()) + "WAVE";
    // In order: chunk size, PCM format, one channel, sample rate, bytes per second, bytes per
    // frame, bits per sample.
    wav += "fmt " + le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16);
    wav += "data" + le32(pcm.size()) + pcm;
    return wav;
}
