/*
 * Wraps one QSettings object that exists only after its file has passed a scan for binary values.
 * The two open methods record where the store lives and leave the work to reload, which can be
 * repeated at any time. While the settings pointer is null, reads give an invalid QVariant, which
 * converts to empty, false or 0, and writes do nothing. Each write goes through persist, so the
 * disk is brought up to date before the setter returns.
 */
#include "core/configstore.h"
#include "core/inivalues.h"
#include "core/log.h"
#include <QFile>

namespace {

// The native preferences are an INI file everywhere but on macOS, where
// they are a property list.
#ifdef Q_OS_MACOS
constexpr bool nativeIsIniFile = false;
#else
constexpr bool nativeIsIniFile = true;
#endif

} // namespace

void ConfigStore::openFile(const QString &file)
{
    // Only one of the two locations is set at a time: reload tests the path first, so openNative
    // has to clear it to be heard.
    path = file;
    organisation.clear();
    application.clear();
    reload();
}

void ConfigStore::openNative(const QString &org, const QString &app)
{
    path.clear();
    organisation = org;
    application = app;
    reload();
}

void ConfigStore::reload()
{
    // The old object goes first, since its destructor may still write to the file that is about to
    // be scanned and perhaps renamed.
    settings.reset();
    if (!path.isEmpty()) {
        if (readableFile(path))
            settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    } else if (!application.isEmpty()) {
        settings = openNativeSettings();
        if (nativeIsIniFile) {
            // Opening reads no value yet; it tells the file's name.
            const QString file = settings->fileName();
            // This object served only to learn the file name. It is closed before the scan, and a
            // fresh one is opened afterwards so that it sees the file as the scan left it.
            settings.reset();
            if (readableFile(file))
                settings = openNativeSettings();
        }
    }
}

std::unique_ptr<QSettings> ConfigStore::openNativeSettings() const
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation,
                                       application);
}

bool ConfigStore::readableFile(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return true; // absent: the store starts empty
    QString key;
    if (!inivalues::findBinaryValue(in.readAll(), &key))
        return true;
    // The file has to be closed before it is renamed, because Windows refuses to rename an open
    // file.
    in.close();
    const QString aside = file + QStringLiteral(".unreadable");
    // QFile::rename does not overwrite, so an earlier copy set aside is deleted first; just the
    // latest one is kept.
    QFile::remove(aside);
    if (!QFile::rename(file, aside)) {
        jwarn() << "Settings file not read, it holds a value in binary form:" << file << "key"
                << key;
        return false;
    }
    jwarn() << "Settings file set aside, it holds a value in binary form:" << file << "key" << key
            << "now" << aside;
    return true;
}

QVariant ConfigStore::value(const QString &key) const
{
    return settings ? settings->value(key) : QVariant();
}

QString ConfigStore::text(const QString &key) const
{
    return value(key).toString();
}

bool ConfigStore::flag(const QString &key) const
{
    return readsTrue(text(key));
}

int ConfigStore::number(const QString &key) const
{
    return value(key).toInt();
}

bool ConfigStore::contains(const QString &key) const
{
    return settings && settings->contains(key);
}

void ConfigStore::setValue(const QString &key, const QVariant &v)
{
    if (!settings)
        return;
    settings->setValue(key, v);
    persist(key);
}

void ConfigStore::remove(const QString &key)
{
    if (!settings)
        return;
    settings->remove(key);
    persist(key);
}

// Writes the store to disk at once; a write that does not get there is
// logged by its key (never its value).
void ConfigStore::persist(const QString &key)
{
    // QSettings otherwise delays its writes; status() tells about this write only once sync() has
    // tried it.
    settings->sync();
    if (settings->status() != QSettings::NoError)
        jwarn() << "Settings not saved:" << settings->fileName() << "key" << key;
}

QString ConfigStore::fileName() const
{
    return settings ? settings->fileName() : QString();
}

bool ConfigStore::readsTrue(const QString &t)
{
    const QString lower = t.toLower();
    // Any other text is true, so "no" and "off" read as true as well.
    return !(lower.isEmpty() || lower == QLatin1String("0") || lower == QLatin1String("false"));
}
