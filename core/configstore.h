#pragma once
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

// One configuration store: the per-user INI settings file or the native
// per-user preferences. Readers ask without defaults, so an absent key reads
// as false, empty or 0; every write is persisted at once, and one that
// cannot be is logged. An INI file that holds a value in binary form (which
// the settings layer would decode without limits) is set aside unread, and
// the store starts empty.
class ConfigStore
{
public:
    ConfigStore() = default;

    // Opens an INI file (top-level keys only).
    void openFile(const QString &path);
    // Opens the platform's native per-user preferences.
    void openNative(const QString &organisation, const QString &application);
    // Re-reads the store from disk.
    void reload();
    bool isOpen() const { return settings != nullptr; }

    QVariant value(const QString &key) const;
    QString text(const QString &key) const;
    bool flag(const QString &key) const;
    int number(const QString &key) const;
    bool contains(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    QString fileName() const;

    // The boolean reading rule: true unless the text is empty, "0" or
    // "false" in any letter case.
    static bool readsTrue(const QString &text);

private:
    void persist(const QString &key);
    std::unique_ptr<QSettings> openNativeSettings() const;
    // True when the settings layer may read `file`: it is absent, holds no
    // value in binary form, or has been set aside (renamed ".unreadable").
    static bool readableFile(const QString &file);

    std::unique_ptr<QSettings> settings;
    QString path;
    QString organisation;
    QString application;
};
