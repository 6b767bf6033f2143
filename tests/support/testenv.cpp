#include "testenv.h"
#include "core/paths.h"
#include "core/svar.h"
#include "platform/credentialstore.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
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
    QStandardPaths::setTestModeEnabled(false);
    paths::init();
    // Tests run side by side on one keyring: each files its secrets apart.
    CredentialStore::instance().setService(
        QStringLiteral("Jorvessen Client test %1").arg(QCoreApplication::applicationPid()));
    resetStores();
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
