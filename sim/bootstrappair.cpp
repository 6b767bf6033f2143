/*
 * Provides a key and an IV as hexadecimal text that stays the same between starts. A saved pair is
 * used if it has the right form; otherwise both halves are drawn anew and saved together.
 */
#include "bootstrappair.h"
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

QString randomHex(int digits)
{
    QByteArray bytes(digits / 2, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

// Only lowercase digits pass, which is how randomHex writes them.
bool isHex(const QString &text, int digits)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]*$"));
    return text.size() == digits && hex.match(text).hasMatch();
}

} // namespace

bool BootstrapPair::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Broken JSON yields an empty object, whose empty texts then fail the length check.
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    keyText = saved.value("jclh_key").toString();
    ivText = saved.value("jclh_iv").toString();
    return isHex(keyText, 32) && isHex(ivText, 16);
}

bool BootstrapPair::ensure(const QString &stateDir, QString *error)
{
    const QString path = stateDir + "/bootstrap.json";
    if (read(path))
        return true;
    keyText = randomHex(32);
    ivText = randomHex(16);
    QSaveFile file(path);
    const QJsonObject pair {{"jclh_key", keyText}, {"jclh_iv", ivText}};
    // Permissions are narrowed before the key is written, and an existing file is replaced only by
    // the final commit.
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(QJsonDocument(pair).toJson()) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot write the bootstrap key file %1").arg(path);
        return false;
    }
    return true;
}
