#pragma once
// Runs the reference server jorvessen-sim for a test: every listener on an
// ephemeral 127.0.0.1 port, its own state folder (CA and certificate) and
// port file, stopped again when the object goes. Talks to the server's
// control interface synchronously (nested event loop, bounded).
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

class SimServer
{
public:
    struct Reply
    {
        int status = 0; // HTTP status, 0 when the control interface did not answer
        QJsonObject json;
        bool ok() const { return status == 200 && json.value("ok").toBool(); }
    };

    // Starts the server and waits (at most `startTimeoutMs`) until it listens.
    // `extraArgs` go to the command line, e.g. {"--jclh-key", KEY, "--config", FILE}.
    explicit SimServer(const QStringList &extraArgs = {}, int startTimeoutMs = 20000);
    ~SimServer();
    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;

    bool isRunning() const;
    // Ends the server's process and, `downMs` later, starts it again on the
    // same ports and state folder, as a restarted server comes back: its
    // active alerts kept (a real server has them in its database), every
    // ticket, connection, scripted fault and record of the old process gone.
    bool restart(int downMs);
    QString startError() const { return error; }

    QString apiUrl() const; // "https://127.0.0.1:N/api/"
    QString webUrl() const; // "https://127.0.0.1:N", no trailing slash
    QString caFile() const;
    QString systemId() const;
    int apiPort() const;
    int webPort() const;
    int controlPort() const;
    int clientHandlerPort(const QString &siteId) const;
    QString clientHandlerAddress(const QString &siteId) const; // "127.0.0.1:N"
    // The bootstrap key and IV the server uses (its state folder's random pair unless passed).
    QString jclhKey() const;
    QString jclhIv() const;
    // The chat service: its origin ("https://127.0.0.1:N") and keys.
    QString chatOrigin() const;
    QString chatPublishKey() const;
    QString chatSubscribeKey() const;
    // The key the server signs its update images with (base64).
    QString updatePublicKey() const;
    // The default TLS configuration plus the server's CA.
    QSslConfiguration sslConfiguration() const;

    // Writes a defaults file (INI) naming api_url, jclh_key, jclh_iv, ca_file,
    // the chat's pubnub_origin and keys and the update_public_key of this
    // server, plus `extra` keys; for Deployment::setDefaultsFile.
    bool writeDefaultsFile(const QString &path, const QVariantMap &extra = {}) const;

    // The control interface.
    Reply control(const QByteArray &method, const QString &path,
                  const QJsonObject &body = {}) const;
    Reply get(const QString &path) const { return control("GET", path); }
    Reply post(const QString &path, const QJsonObject &body = {}) const
    {
        return control("POST", path, body);
    }

    // Scripted faults, records, ticket lifetimes, active alerts and update
    // offer back to the start; by default every client-handler connection
    // is dropped as well, so no session of an earlier test stays registered.
    bool reset(bool dropConnections = true) const;
    // The next `count` requests of `path` ("token/refresh", "data", "*", ...)
    // answer with `mode` ("status", "empty", "malformed", "body", "delay").
    bool failNext(const QString &path, int count = 1,
                  const QString &mode = QStringLiteral("status"), int status = 401,
                  const QJsonObject &extra = {}) const;
    bool delayNext(const QString &path, int delayMs, int count = 1) const;
    bool setAccessLifetimeMs(qint64 ms) const;
    bool expireTickets(bool refreshToo = false) const;
    QJsonArray requests(const QString &server = QString()) const; // "api", "web" or all
    bool clearRequests() const;
    QJsonArray clients() const;          // client-handler connections
    QJsonArray messages(int conn) const; // the decrypted record of one connection
    // The "alertack" signals received over every connection so far whose
    // "initid" is `initid` (a string, or a number as sent).
    int acknowledgements(const QJsonValue &initid) const;
    QJsonObject sendAlert(const QJsonObject &fields = {},
                          const QJsonValue &to = QStringLiteral("all")) const;
    Reply ch(const QString &what, const QJsonObject &body) const; // POST /control/ch/<what>

private:
    bool launch(const QStringList &args, int timeoutMs);
    bool waitForPortFile(int timeoutMs);
    void stop();
    // The data file of a restart: the one in use, on the ports in use and
    // with `activeAlerts`.
    bool writeRestartData(const QString &path, const QJsonArray &activeAlerts) const;

    QTemporaryDir dir;
    QStringList extra;
    QProcess process;
    QJsonObject ports;
    QString error;
};
