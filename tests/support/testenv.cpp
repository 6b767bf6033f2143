#include "testenv.h"
#include "core/deployment.h"
#include "core/paths.h"
#include "core/svar.h"
#include "platform/credentialstore.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>

TestEnv::TestEnv()
{
    const QString base = dir.path();
    QDir().mkpath(base + "/config");
    QDir().mkpath(base + "/run");
    QFile::setPermissions(base + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", (base + "/config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (base + "/run").toUtf8());
    // A client started by the test writes its support log here.
    qputenv("XDG_STATE_HOME", (base + "/state").toUtf8());
    QStandardPaths::setTestModeEnabled(false);
    paths::init();
    // Tests run side by side on one keyring: each files its secrets apart.
    CredentialStore::instance().setService(
        QStringLiteral("Jorvessen Client test %1").arg(QCoreApplication::applicationPid()));
    resetStores();
    useDeployment();
}

// The client has no deployment values of its own: a test gets a bootstrap
// key and IV, drawn at random, through a defaults file of its own (tests of
// the reference server switch to the server's file).
void TestEnv::useDeployment()
{
    const auto hex = [](int digits) {
        QByteArray bytes(digits / 2, Qt::Uninitialized);
        QRandomGenerator::global()->generate(bytes.begin(), bytes.end());
        return QString::fromLatin1(bytes.toHex());
    };
    const QString path = dir.path() + "/deployment.ini";
    QSettings defaults(path, QSettings::IniFormat);
    defaults.setValue("jclh_key", hex(32));
    defaults.setValue("jclh_iv", hex(16));
    defaults.sync();
    Deployment::setDefaultsFile(path);
}

void TestEnv::resetStores()
{
    QFile::remove(svar::configPath);
    svar::np_ss.openFile(svar::configPath);
    svar::np_us.openNative(svar::orgName, svar::appName);
    const QString prefs = svar::np_us.fileName();
    QFile::remove(prefs);
    svar::np_us.reload();
}
