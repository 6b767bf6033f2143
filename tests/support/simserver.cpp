/*
 * Starts the server process, learns from the JSON port file it writes where it listens, and keeps
 * that object in `ports`, which the address and key getters read. The test helpers further down
 * build a JSON body or a query and send it through control(), which waits for the answer in a
 * nested event loop. An empty `ports` means that no server has reported itself: isRunning() is
 * then false and control() returns without sending. restart() goes through stop() and launch()
 * again with a data file that pins the old ports.
 */
#include "simserver.h"
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>

static QString simBinary()
{
    return QStringLiteral(JV_SIM_BIN);
}

SimServer::SimServer(const QStringList &extraArgs, int startTimeoutMs)
    : extra(extraArgs)
{
    if (!dir.isValid()) {
        error = QStringLiteral("no temporary folder");
        return;
    }
    // Port 0 is passed here and not kept in `extra`, so restart() can leave it out and take the
    // ports from its data file. On failure stop() ends a process that started but did not report
    // in time.
    if (!launch(QStringList {"--ports", "0"} + extraArgs, startTimeoutMs))
        stop();
}

bool SimServer::launch(const QStringList &args, int timeoutMs)
{
    QStringList all {"--state-dir", dir.filePath("state"), "--port-file",
                     dir.filePath("ports.json")};
    if (qEnvironmentVariableIsSet("JV_SIM_VERBOSE"))
        all.append("--verbose");
    all.append(args);
    // Forwarded output shows up in the test's own, and no pipe has to be read while the process
    // runs.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(simBinary(), all);
    return waitForPortFile(timeoutMs);
}

bool SimServer::restart(int downMs)
{
    if (!isRunning())
        return false;
    // The alerts and the port numbers have to be fetched while the old process still answers and
    // `ports` is filled, so the data file is written before stop().
    const QString data = dir.filePath("restart-org.json");
    if (!writeRestartData(data, get("/control/alerts").json.value("alerts").toArray()))
        return false;
    stop();
    // waitForPortFile() takes an existing file as the sign of a started server, so the old one
    // must go first.
    QFile::remove(dir.filePath("ports.json"));
    // With no ports, calls made from the event loop during the pause get an empty Reply at once.
    ports = QJsonObject();
    QEventLoop down;
    QTimer::singleShot(downMs, &down, &QEventLoop::quit);
    down.exec();
    // The first start's arguments, with the restart's data file.
    QStringList args;
    // Drops --config and its value: {"--jclh-key", K, "--config", F} leaves {"--jclh-key", K}, and
    // the restart's own file is added after it.
    for (int i = 0; i < extra.size(); ++i) {
        if (extra.at(i) == QLatin1String("--config"))
            ++i;
        else
            args.append(extra.at(i));
    }
    args << "--config" << data;
    if (launch(args, 20000))
        return true;
    stop();
    return false;
}

bool SimServer::writeRestartData(const QString &path, const QJsonArray &activeAlerts) const
{
    const int config = extra.indexOf(QStringLiteral("--config"));
    QFile in(config >= 0 && config + 1 < extra.size()
                 ? extra.at(config + 1)
                 : QStringLiteral(JV_SOURCE_DIR "/sim/demo-org.json"));
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
    root.insert("ports", QJsonObject {{"api", apiPort()},
                                      {"web", webPort()},
                                      {"control", controlPort()},
                                      {"chat", ports.value("chat").toInt()}});
    // JSON values are copies, so the changed sites are collected in a new array that replaces the
    // old one. A site whose id the port file does not list gets port 0.
    QJsonArray sites;
    for (const QJsonValue &value : root.value("sites").toArray()) {
        QJsonObject site = value.toObject();
        site.insert("port", clientHandlerPort(site.value("id").toString()));
        sites.append(site);
    }
    root.insert("sites", sites);
    root.insert("activealerts", activeAlerts);
    QFile out(path);
    return !root.isEmpty() && out.open(QIODevice::WriteOnly)
           && out.write(QJsonDocument(root).toJson()) > 0;
}

SimServer::~SimServer()
{
    stop();
}

bool SimServer::waitForPortFile(int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QTimer deadline;
    const QString path = dir.filePath("ports.json");
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (QFile::exists(path))
            loop.quit();
    });
    // An end or a failed start of the process also stops the wait, so a server that dies at once
    // does not cost the whole timeout.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    poll.start(20);
    // Something that happened before the signals were connected would not end the loop, so the
    // state and the file are looked at first.
    if (process.state() != QProcess::NotRunning && !QFile::exists(path))
        loop.exec();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = process.state() == QProcess::NotRunning
                    ? QStringLiteral("jorvessen-sim did not start: %1").arg(process.errorString())
                    : QStringLiteral("jorvessen-sim wrote no port file in time");
        return false;
    }
    ports = QJsonDocument::fromJson(file.readAll()).object();
    return !ports.isEmpty();
}

void SimServer::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    QEventLoop loop;
    QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    // The process has 5 seconds to end by itself; after that it is killed and given 2 seconds
    // more, so stop() takes about 7 seconds at worst.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
    }
}

bool SimServer::isRunning() const
{
    // The state alone is not enough: the process already runs while its port file is still
    // awaited.
    return !ports.isEmpty() && process.state() == QProcess::Running;
}

QString SimServer::apiUrl() const
{
    return ports.value("api_url").toString();
}
QString SimServer::webUrl() const
{
    return ports.value("web_url").toString();
}
QString SimServer::caFile() const
{
    return ports.value("ca_file").toString();
}
QString SimServer::systemId() const
{
    return ports.value("systemid").toString();
}
int SimServer::apiPort() const
{
    return ports.value("api").toInt();
}
int SimServer::webPort() const
{
    return ports.value("web").toInt();
}
int SimServer::controlPort() const
{
    return ports.value("control").toInt();
}
QString SimServer::jclhKey() const
{
    return ports.value("jclh_key").toString();
}
QString SimServer::jclhIv() const
{
    return ports.value("jclh_iv").toString();
}

QString SimServer::chatOrigin() const
{
    return ports.value("pubnub_origin").toString();
}
QString SimServer::chatPublishKey() const
{
    return ports.value("pubnub_publish_key").toString();
}
QString SimServer::chatSubscribeKey() const
{
    return ports.value("pubnub_subscribe_key").toString();
}

QString SimServer::updatePublicKey() const
{
    return ports.value("update_public_key").toString();
}

int SimServer::clientHandlerPort(const QString &siteId) const
{
    return ports.value("clienthandlers").toObject().value(siteId).toInt();
}

QString SimServer::clientHandlerAddress(const QString &siteId) const
{
    return QStringLiteral("127.0.0.1:%1").arg(clientHandlerPort(siteId));
}

QSslConfiguration SimServer::sslConfiguration() const
{
    // This is a copy, so the CA counts for connections given this configuration and not for the
    // application's default.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(caFile());
    return config;
}

bool SimServer::writeDefaultsFile(const QString &path, const QVariantMap &extra) const
{
    QSettings defaults(path, QSettings::IniFormat);
    // Removes keys left in the file by an earlier call; `extra`, here the parameter and not the
    // member, goes in last and can override the server's values.
    defaults.clear();
    defaults.setValue("api_url", apiUrl());
    defaults.setValue("jclh_key", jclhKey());
    defaults.setValue("jclh_iv", jclhIv());
    defaults.setValue("ca_file", caFile());
    defaults.setValue("pubnub_origin", chatOrigin());
    defaults.setValue("pubnub_publish_key", chatPublishKey());
    defaults.setValue("pubnub_subscribe_key", chatSubscribeKey());
    defaults.setValue("update_public_key", updatePublicKey());
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        defaults.setValue(it.key(), it.value());
    defaults.sync();
    return defaults.status() == QSettings::NoError;
}

SimServer::Reply SimServer::control(const QByteArray &method, const QString &path,
                                    const QJsonObject &body) const
{
    Reply reply;
    if (ports.isEmpty())
        return reply;
    QNetworkAccessManager manager;
    // The path is filled in last, so a percent sign in it is not taken for a placeholder.
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(controlPort()).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const QByteArray data
        = method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply *answer = manager.sendCustomRequest(request, method, data);
    QEventLoop loop;
    QObject::connect(answer, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop also runs the test's other timers and sockets, so a client in the same process goes
    // on working meanwhile. After 15 seconds the request is aborted and the Reply keeps status 0.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    if (!answer->isFinished())
        loop.exec();
    if (answer->isFinished()) {
        // Without an HTTP answer, as on a refused connection, the attribute is unset and toInt()
        // gives 0; an error status such as 500 still has its JSON read.
        reply.status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply.json = QJsonDocument::fromJson(answer->readAll()).object();
    } else {
        answer->abort();
    }
    delete answer;
    return reply;
}

bool SimServer::reset(bool dropConnections) const
{
    return post("/control/reset", {{"drop_connections", dropConnections}}).ok();
}

bool SimServer::failNext(const QString &path, int count, const QString &mode, int status,
                         const QJsonObject &extra) const
{
    // The named arguments are inserted after `extra`, so they win over the same keys in it.
    QJsonObject body = extra;
    body.insert("path", path);
    body.insert("count", count);
    body.insert("mode", mode);
    body.insert("status", status);
    return post("/control/faults", body).ok();
}

bool SimServer::delayNext(const QString &path, int delayMs, int count) const
{
    return post("/control/faults",
                {{"path", path}, {"count", count}, {"mode", "delay"}, {"delay_ms", delayMs}})
        .ok();
}

bool SimServer::setAccessLifetimeMs(qint64 ms) const
{
    return post("/control/tickets", {{"access_lifetime_ms", double(ms)}}).ok();
}

bool SimServer::expireTickets(bool refreshToo) const
{
    return post("/control/tickets/expire", {{"refresh", refreshToo}}).ok();
}

QJsonArray SimServer::requests(const QString &server) const
{
    const QString suffix = server.isEmpty() ? QString() : QStringLiteral("?server=") + server;
    return get("/control/requests" + suffix).json.value("requests").toArray();
}

bool SimServer::clearRequests() const
{
    return post("/control/requests/clear").ok();
}

QJsonArray SimServer::clients() const
{
    return get("/control/ch/clients").json.value("clients").toArray();
}

QJsonArray SimServer::messages(int conn) const
{
    const QJsonArray list = get(QStringLiteral("/control/ch/messages?conn=%1").arg(conn))
                                .json.value("connections")
                                .toArray();
    // first() must not be called on an empty list, which is what a failed call gives.
    return list.isEmpty() ? QJsonArray() : list.first().toObject().value("messages").toArray();
}

int SimServer::acknowledgements(const QJsonValue &initid) const
{
    int n = 0;
    const QJsonArray connections
        = get(QStringLiteral("/control/ch/messages")).json.value("connections").toArray();
    for (const QJsonValue &conn : connections) {
        for (const QJsonValue &m : conn.toObject().value("messages").toArray()) {
            const QJsonObject message = m.toObject();
            const QJsonObject payload
                = message.value("json").toObject().value("payload").toObject();
            // QJsonValue compares type and value: the number 7 does not match the string "7". One
            // matching signal on each of two connections counts as 2.
            n += message.value("dir").toString() == QLatin1String("in")
                         && message.value("signalType").toString() == QLatin1String("alertack")
                         && payload.value("initid") == initid
                     ? 1
                     : 0;
        }
    }
    return n;
}

QJsonObject SimServer::sendAlert(const QJsonObject &fields, const QJsonValue &to) const
{
    QJsonObject body = fields;
    body.insert("to", to);
    return post("/control/ch/alert", body).json;
}

SimServer::Reply SimServer::ch(const QString &what, const QJsonObject &body) const
{
    return post("/control/ch/" + what, body);
}
