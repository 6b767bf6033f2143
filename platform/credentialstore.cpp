/*
 * Keeps secrets in the system keychain and falls back to a table in memory once the keychain
 * fails. Reading, writing and removing each build a job, and run() waits for its end, so callers
 * get a plain blocking call. The first time-out or error other than a missing entry clears the
 * usable flag, and later calls then skip the keychain until reset().
 */
#include "platform/credentialstore.h"
#include "core/log.h"
#include "core/waiter.h"
#include <memory>
#include <qt5keychain/keychain.h>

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

// Runs a keychain job to its end, or to the time-out: then the store counts
// as unavailable and the job, which may still end later, deletes itself.
// The wait's connection ends with this call, so a late answer finds nothing
// of it to touch.
template<typename Job> std::unique_ptr<Job> CredentialStore::run(Job *job)
{
    // With auto-delete off, the finished job survives for the caller to read its error and text,
    // and the returned pointer owns it.
    job->setAutoDelete(false);
    waiter::Wait wait;
    wait.on(job, &QKeychain::Job::finished);
    job->start();
    if (wait.run(jobTimeoutMs))
        return std::unique_ptr<Job>(job);
    job->setAutoDelete(true);
    markUnavailable(QStringLiteral("no answer"));
    return nullptr;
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
    auto *started = new QKeychain::ReadPasswordJob(service);
    started->setKey(key);
    const std::unique_ptr<QKeychain::ReadPasswordJob> job = run(started);
    if (!job)
        return memory.value(key);
    if (job->error() == QKeychain::NoError)
        return job->textData();
    // A missing entry is an ordinary answer, so the store stays usable.
    if (job->error() != QKeychain::EntryNotFound)
        markUnavailable(job->errorString());
    return memory.value(key);
}

void CredentialStore::write(const QString &key, const QString &secret)
{
    if (usable) {
        auto *started = new QKeychain::WritePasswordJob(service);
        started->setKey(key);
        started->setTextData(secret);
        const std::unique_ptr<QKeychain::WritePasswordJob> job = run(started);
        if (job && job->error() == QKeychain::NoError) {
            memory.remove(key);
            return;
        }
        if (job)
            markUnavailable(job->errorString());
    }
    // Reached when the store was already unusable or this job failed; a null job was reported
    // inside run().
    memory.insert(key, secret);
}

void CredentialStore::remove(const QString &key)
{
    // Done before the early return, so the secret leaves memory even when the keychain is
    // unusable.
    memory.remove(key);
    if (!usable)
        return;
    auto *started = new QKeychain::DeletePasswordJob(service);
    started->setKey(key);
    const std::unique_ptr<QKeychain::DeletePasswordJob> job = run(started);
    if (job && job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        markUnavailable(job->errorString());
}
