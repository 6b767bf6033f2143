#pragma once
#include <QHash>
#include <QString>
#include <memory>

// The platform's protected per-user credential store. When it cannot be used
// (a job fails, or does not finish in time: a locked keyring may wait for
// ever on a prompt nobody answers), one warning is logged and the secrets
// are kept in memory for this run only; nothing is ever written in the clear.
class CredentialStore
{
public:
    static CredentialStore &instance();

    // Returns the secret, or an empty text when there is none.
    QString read(const QString &key);
    void write(const QString &key, const QString &secret);
    void remove(const QString &key);

    // False once the store has failed in this run.
    bool available() const { return usable; }
    // How long one job may take before the store counts as unavailable.
    void setJobTimeout(int ms) { jobTimeoutMs = ms; }
    // Forgets the failure and the in-memory secrets (tests).
    void reset();
    // The service the secrets are filed under; tests running side by side
    // each take their own.
    void setService(const QString &name) { service = name; }

    static constexpr int DefaultJobTimeoutMs = 5000;

private:
    CredentialStore() = default;
    template<typename Job> std::unique_ptr<Job> run(Job *job);
    void markUnavailable(const QString &reason);

    bool usable = true;
    int jobTimeoutMs = DefaultJobTimeoutMs;
    QHash<QString, QString> memory;
    QString service = QStringLiteral("Jorvessen Client");
};
