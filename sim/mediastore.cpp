#include "mediastore.h"
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QtEndian>
#include <cmath>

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

bool MediaStore::lookup(const QHash<QString, QByteArray> &table, const QString &name,
                        QByteArray *bytes)
{
    if (!isPlainName(name) || !table.contains(name))
        return false;
    *bytes = table.value(name);
    return true;
}

bool MediaStore::isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && name != "."
           && name != ".." && !name.contains(QChar(0));
}

// A filled disc in a colour taken from the name, with a white ring, on a
// transparent background.
QByteArray MediaStore::drawIcon(const QString &name)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QColor fill = QColor::fromHsv(int(qHash(name) % 360), 200, 220);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const double r = std::hypot(x - 31.5, y - 31.5);
            if (r <= 30)
                image.setPixelColor(x, y, (r > 20 && r < 24) ? QColor(Qt::white) : fill);
        }
    }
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
    const double frequency = 440.0 + double(qHash(name) % 400);
    QByteArray pcm(samples * 2, '\0');
    for (int i = 0; i < samples; ++i) {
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
    wav += "RIFF" + le32(36 + pcm.size()) + "WAVE";
    wav += "fmt " + le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16);
    wav += "data" + le32(pcm.size()) + pcm;
    return wav;
}
