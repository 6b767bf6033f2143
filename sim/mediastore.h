#pragma once
// The organisation web server's files: a 64 x 64 PNG for every icon name
// and a short WAV for every sound name the alert groups use, drawn at start.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class MediaStore
{
public:
    void addIcon(const QString &name);
    void addSound(const QString &name);
    // False for unknown names and names that are not plain file names.
    bool icon(const QString &name, QByteArray *bytes) const;
    bool sound(const QString &name, QByteArray *bytes) const;

    static bool isPlainName(const QString &name);
    static QByteArray drawIcon(const QString &name);
    static QByteArray makeSound(const QString &name);

private:
    static bool lookup(const QHash<QString, QByteArray> &table, const QString &name,
                       QByteArray *bytes);

    QHash<QString, QByteArray> icons;
    QHash<QString, QByteArray> sounds;
};
