// The settings readers on any settings file: every machine-wide and
// per-user key read in every way through ConfigStore, the deployment values
// of a defaults file and their check, and the stored location decoded. A
// file with a value in binary form is set aside unread; for any other file,
// the settings layer reads only texts (no value decoded from binary form)
// and a text the client writes (the input's first line, as the remembered
// location) reads back as it was written.
#include "core/configstore.h"
#include "core/deployment.h"
#include "core/inivalues.h"
#include "core/locationtext.h"
#include "core/svar.h"
#include "fuzzsupport.h"
#include <QFile>

namespace {

void readAll(const ConfigStore &store)
{
    const QStringList keys {gset::ReceiveOnly,
                            gset::NoReceiveOnly,
                            gset::AutoLogin,
                            gset::ADLogin,
                            gset::ADFailExit,
                            gset::NoConnFail,
                            gset::DisableLocation,
                            gset::StaticLocation,
                            gset::StaticLocationId,
                            gset::custID,
                            gset::ip,
                            gset::port,
                            gset::floodReset,
                            gset::dogTest,
                            uset::AutoLogin,
                            uset::clientUsername,
                            uset::clientID,
                            uset::rememberedLocation,
                            uset::smallPopup,
                            uset::muted,
                            uset::flashing,
                            uset::loggedOnce};
    for (const QString &key : keys) {
        store.contains(key);
        store.text(key);
        store.flag(key);
        store.number(key);
    }
    site s;
    location l;
    locationtext::decode(store.text(gset::StaticLocationId), s, l);
}

// Values the settings layer makes from texts alone.
bool fromText(const QVariant &value)
{
    switch (value.type()) {
    case QVariant::Invalid:
    case QVariant::String:
    case QVariant::StringList:
    case QVariant::ByteArray:
    case QVariant::Rect:
    case QVariant::Size:
    case QVariant::Point: return true;
    case QVariant::List:
        for (const QVariant &element : value.toList()) {
            if (!fromText(element))
                return false;
        }
        return true;
    default: return false;
    }
}

void checkTexts(const QString &file)
{
    const QSettings settings(file, QSettings::IniFormat);
    for (const QString &key : settings.allKeys())
        fuzzsupport::check(
            fromText(settings.value(key)),
            "a value in binary form is not found before the settings layer reads it");
}

void readDeployment(const QString &file)
{
    Deployment::setDefaultsFile(file);
    Deployment::check(Deployment::current());
    Deployment::caFile();
    Deployment::pubnubPublishKey();
    Deployment::pubnubSubscribeKey();
    Deployment::setDefaultsFile(QString());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A file of its own for every input: the settings layer caches files by name.
    static int run = 0;
    const QString path = fuzzsupport::scratchFolder() + QStringLiteral("jconfig-%1.ini").arg(++run);
    const QByteArray contents = fuzzsupport::bytes(data, size);
    {
        QFile file(path);
        fuzzsupport::check(file.open(QIODevice::WriteOnly)
                               && file.write(contents) == contents.size(),
                           "the scratch folder takes no file");
    }
    QString binaryKey;
    const bool binary = inivalues::findBinaryValue(contents, &binaryKey);
    if (!binary)
        checkTexts(path);
    readDeployment(path);
    ConfigStore store;
    store.openFile(path);
    readAll(store);
    const QString aside = path + QStringLiteral(".unreadable");
    fuzzsupport::check(
        binary == QFile::exists(aside),
        "a settings file is set aside without a value in binary form, or kept with one");

    const QString written = QString::fromUtf8(contents).section(QLatin1Char('\n'), 0, 0);
    store.setValue(uset::rememberedLocation, written);
    store.reload();
    fuzzsupport::check(store.text(uset::rememberedLocation) == written,
                       "a stored text reads back other than it was written");
    QFile::remove(path);
    QFile::remove(aside);
    return 0;
}
