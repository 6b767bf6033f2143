#include "platform/credentialstore.h"
#include "core/log.h"
#include "core/waiter.h"
#include <qt5keychain/keychain.h>
#include <memory>

namespace {

// Runs a keychain job to its end or its time-out. Returns false on time-out.
bool runJob(QKeychain::Job &job, int timeoutMs)
{
    job.setAutoDelete(false);
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, [&done]() { done = true; });
    job.start();
    if (!done)
        waiter::waitFor(&job, &QKeychain::Job::finished, timeoutMs);
    return done;
}

} // namespace

CredentialStore &CredentialStore::instance()
{
    static CredentialStore store;
    return store;
}

void CredentialStore::reset()
{
    usable = true;
    memory.clear();
}

void CredentialStore::markUnavailable(const QString &reason)
{
    if (!usable)
        return;
    usable = false;
    jwarn() << "Credential store unavailable (" + reason
                   + "): secrets are kept in memory for this run only";
}

QString CredentialStore::read(const QString &key)
{
    if (!usable)
        return memory.value(key);
    // The job may outlive a time-out; it then deletes itself when it ends.
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    if (!runJob(*job, jobTimeoutMs)) {
        job->setAutoDelete(true);
        markUnavailable(QStringLiteral("no answer"));
        return memory.value(key);
    }
    std::unique_ptr<QKeychain::ReadPasswordJob> owned(job);
    if (job->error() == QKeychain::NoError)
        return job->textData();
    if (job->error() != QKeychain::EntryNotFound)
        markUnavailable(job->errorString());
    return memory.value(key);
}

void CredentialStore::write(const QString &key, const QString &secret)
{
    if (usable) {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setKey(key);
        job->setTextData(secret);
        if (!runJob(*job, jobTimeoutMs)) {
            job->setAutoDelete(true);
            markUnavailable(QStringLiteral("no answer"));
        } else {
            std::unique_ptr<QKeychain::WritePasswordJob> owned(job);
            if (job->error() == QKeychain::NoError) {
                memory.remove(key);
                return;
            }
            markUnavailable(job->errorString());
        }
    }
    memory.insert(key, secret);
}

void CredentialStore::remove(const QString &key)
{
    memory.remove(key);
    if (!usable)
        return;
    auto *job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    if (!runJob(*job, jobTimeoutMs)) {
        job->setAutoDelete(true);
        markUnavailable(QStringLiteral("no answer"));
        return;
    }
    std::unique_ptr<QKeychain::DeletePasswordJob> owned(job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        markUnavailable(job->errorString());
}
