#include "comms/apicalls.h"
#include "comms/apianswers.h"
#include "core/deployment.h"
#include "core/log.h"
#include "core/replylimit.h"
#include "core/svar.h"
#include "core/tlsconfig.h"
#include "core/waiter.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QStringList>
#include <QUrl>

apicalls *const svar::api = new apicalls;

namespace {

QString trueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The answer as the server's string-literal form turns back into the
// ticket: every backslash gone, every "/" written as backslash-slash, the
// enclosing quotes (first and last byte) cut off.
QByteArray stripLiteral(QByteArray body)
{
    body.replace('\\', QByteArray());
    body.replace('/', QByteArrayLiteral("\\/"));
    body.remove(0, 1);
    body.chop(1);
    return body;
}

// A JSON string literal whose content is a JSON object or array, decoded
// with every escape it holds; false when the answer is anything else.
bool decodeDocument(const QByteArray &body, QByteArray *document)
{
    QJsonParseError error {};
    const QJsonArray wrapper = QJsonDocument::fromJson('[' + body + ']', &error).array();
    if (error.error != QJsonParseError::NoError || wrapper.size() != 1
        || !wrapper.first().isString())
        return false;
    const QByteArray content = wrapper.first().toString().toUtf8();
    const QJsonDocument inner = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !(inner.isObject() || inner.isArray()))
        return false;
    *document = content;
    return true;
}

// A text made safe for a string delimited by `quote`: backslashes and the
// quote escaped, control characters as JSON's six-character escape of their
// code.
QString escaped(const QString &text, QChar quote)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == quote) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c.unicode() < 0x20) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

// The refresh-ticket body: a JSON string literal whose content is an object
// written with single quotes. Each value is escaped for the single-quoted
// string it sits in, and the whole content again for the literal, so no
// value can end its string or add a member.
QString loginBody(const QString &username, const QString &password, const QString &customerCode)
{
    const QChar single = QLatin1Char('\'');
    const QString content = QStringLiteral("{'username':'") + escaped(username, single)
                            + QStringLiteral("','password':'") + escaped(password, single)
                            + QStringLiteral("','customerCode':'") + escaped(customerCode, single)
                            + QStringLiteral("'}");
    return QLatin1Char('"') + escaped(content, QLatin1Char('"')) + QLatin1Char('"');
}

// A value as it goes into a query: every byte but the unreserved ones
// percent-encoded, so "+", "&", "#", "%" and blanks arrive as they were.
QString queryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

bool isAuthenticationRequired(const QNetworkReply *reply)
{
    return reply->error() == QNetworkReply::AuthenticationRequiredError
           || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 401;
}

// Failures that end a request before anything of it can have reached the
// server's application: no connection, no name, no TLS session, no proxy.
// After any other (a time-out, an error answer, a connection lost on the
// way) the server may have taken the request.
bool surelyUnsent(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError: return true;
    default: return false;
    }
}

} // namespace

apicalls::apicalls() = default;

void apicalls::reset()
{
    systemLoaded = false;
    apiUrl.clear();
    refreshTicket = QString();
    accessTicket = QString();
    buildUrls();
}

void apicalls::buildUrls()
{
    baseUrl = Deployment::apiUrl();
    tokenRefreshUrl = baseUrl + QStringLiteral("token/refresh");
    tokenUrl = baseUrl + QStringLiteral("token");
    clientIdUrl = baseUrl + QStringLiteral("client/GetClientID?username=");
    sitesUrl = baseUrl + QStringLiteral("sites/GetSites?systemid=");
    locationsUrl = baseUrl + QStringLiteral("locations/GetLocations?systemid=");
    alertGroupsUrl = baseUrl + QStringLiteral("alertgroups/GetAlertgroups?clientid=");
    initAlertGroupUrl = baseUrl + QStringLiteral("alertgroups/InitAlertGroup");
    clientUpdateUrl = baseUrl + QStringLiteral("client/ClientUpdate?version=");
    activeAlertsUrl = baseUrl + QStringLiteral("alertgroups/ActiveAlerts?clientid=");
}

void apicalls::ensureUrls()
{
    if (baseUrl.isEmpty())
        buildUrls();
}

// What a request's address, body or answer shows in the log. The
// deployment's base URL is not written: requests under it are logged by
// their path below it, in error texts as well. Nor is the system id.
QString apicalls::loggable(QString text) const
{
    if (!baseUrl.isEmpty())
        text.remove(baseUrl);
    return apianswers::withoutSystemId(text);
}

QByteArray apicalls::cleanBody(const QByteArray &raw, bool ticketRequest)
{
    QByteArray document;
    if (!ticketRequest && decodeDocument(raw, &document))
        return document;
    return stripLiteral(raw);
}

QByteArray apicalls::webRequest(QString url, QString body, QString contentType, bool ticketRequest,
                                int attempt)
{
    return request(url, body, contentType, ticketRequest, attempt, false, Repeat::AfterAnyFailure);
}

// The request with its headers in this order: cache-control, the bearer
// token while there is one, the content type. Only the header names are
// logged.
QNetworkRequest apicalls::prepare(const QString &url, const QString &contentType) const
{
    QNetworkRequest req {QUrl(url)};
    req.setRawHeader("cache-control", "no-cache");
    if (!accessTicket.isNull())
        req.setRawHeader("authorization", "Bearer " + accessTicket.toUtf8());
    req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    req.setTransferTimeout(transferTimeoutMs);
    req.setSslConfiguration(tlsconfig::configuration());
    QStringList names;
    for (const QByteArray &name : req.rawHeaderList())
        names << QString::fromLatin1(name);
    jlog() << "Request headers" << names.join(QStringLiteral(", "));
    return req;
}

// One attempt. `secretAnswer` keeps the answer out of the log (the system
// record); ticket answers and the login body never reach it either.
QByteArray apicalls::request(const QString &url, const QString &body, const QString &contentType,
                             bool ticketRequest, int attempt, bool secretAnswer, Repeat repeat)
{
    ensureUrls();
    {
        QDebug line = jlog();
        line << "Making API request:" << loggable(url) << contentType << attempt;
        if (!body.isNull() && !ticketRequest)
            line << loggable(body);
    }

    QNetworkAccessManager manager;
    const QNetworkRequest req = prepare(url, contentType);
    QNetworkReply *reply = nullptr;
    if (body.isNull()) {
        jlog() << "GET";
        reply = manager.get(req);
    } else {
        jlog() << "POST";
        reply = manager.post(req, body.toUtf8());
    }
    QObject::connect(reply, &QNetworkReply::sslErrors, [](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            jlog() << "TLS error:" << error.errorString();
    });
    bool tooLong = false;
    replylimit::watch(reply, maxAnswerBytes, QStringLiteral("web API"), &manager,
                      [reply, &tooLong]() {
                          tooLong = true;
                          reply->abort();
                      });
    if (!reply->isFinished())
        waiter::waitFor(&manager, &QNetworkAccessManager::finished, -1);
    // The same answer would come again: it is not asked for twice.
    if (tooLong) {
        jlog() << "WEB REQUEST FAILED - answer too long";
        return QByteArray();
    }

    if (reply->error() == QNetworkReply::NoError) {
        jlog() << "Success";
        const QByteArray result = cleanBody(reply->readAll(), ticketRequest);
        if (!ticketRequest && !secretAnswer)
            jlog() << loggable(QString::fromUtf8(result));
        return result;
    }
    jlog() << "Error: " + loggable(reply->errorString());
    if (reply->error() == QNetworkReply::OperationCanceledError)
        jlog() << "Request timed out: no data for" << transferTimeoutMs << "ms";
    if (!ticketRequest && isAuthenticationRequired(reply)) {
        jlog() << "Attempt get tickets";
        c_getTickets();
    } else if (repeat == Repeat::OnlyUnsent && !surelyUnsent(reply->error())) {
        jwarn() << "WEB REQUEST FAILED - Not sent again: the server may have taken it";
        return QByteArray();
    }
    return retryOrGiveUp(url, body, contentType, ticketRequest, attempt, secretAnswer, repeat);
}

QByteArray apicalls::retryOrGiveUp(const QString &url, const QString &body,
                                   const QString &contentType, bool ticketRequest, int attempt,
                                   bool secretAnswer, Repeat repeat)
{
    if (attempt < 1) {
        jlog() << "WEB REQUEST FAILED - Count" << attempt + 1;
        return request(url, body, contentType, ticketRequest, attempt + 1, secretAnswer, repeat);
    }
    jlog() << "WEB REQUEST FAILED - Retries unsuccessful";
    return QByteArray();
}

bool apicalls::c_getRefreshTicket(QString username, QString password, QString customerCode)
{
    ensureUrls();
    const QByteArray answer
        = webRequest(tokenRefreshUrl, loginBody(username, password, customerCode),
                     QStringLiteral("application/json"), true, 0);
    // A refused renewal keeps the ticket in hand: an automatic login has
    // no password to ask for another, and the server may take it again
    // once it is back to normal.
    const QString ticket = apianswers::textUpToNul(answer);
    if (ticket.isEmpty()) {
        jlog() << "Failed to get refresh ticket";
        return false;
    }
    refreshTicket = ticket;
    return true;
}

bool apicalls::c_getAccessTicket(QString)
{
    ensureUrls();
    accessTicket = refreshTicket;
    const QByteArray answer
        = webRequest(tokenUrl, QString(), QStringLiteral("text/plain"), true, 0);
    if (answer.isEmpty()) {
        jlog() << "Failed to get access ticket";
        accessTicket = QString();
        return false;
    }
    accessTicket = apianswers::textUpToNul(answer);
    return true;
}

bool apicalls::c_getTickets()
{
    jlog() << "Get tickets!";
    if (c_getAccessTicket(refreshTicket))
        return true;
    if (!c_getRefreshTicket(svar::user, svar::pass, svar::custid))
        return false;
    return c_getAccessTicket(refreshTicket);
}

bool apicalls::getSystem()
{
    ensureUrls();
    svar::udata.updateAvailable = false;
    const QByteArray response = request(
        clientIdUrl + queryValue(svar::user) + QStringLiteral("&code=") + queryValue(svar::custid),
        QString(), QStringLiteral("application/json"), false, 0, true, Repeat::AfterAnyFailure);
    if (response.isEmpty()) {
        jlog() << "Failed to get user data";
        return false;
    }
    jlog() << "client data" << apianswers::loggableSystemRecord(response);
    apianswers::SystemRecord record;
    const bool recordRead = apianswers::readSystem(response, &record);
    if (recordRead) {
        svar::systemID = record.systemID;
        svar::cid = record.cid;
        svar::cname = record.cname;
        svar::c_adLogin = record.adLogin;
        svar::webServerAddr = record.webServerAddr;
        svar::clientOptPass = record.clientOptPass;
        svar::exitPassword = record.exitPassword;
        svar::udata.autoUpdate = record.autoUpdate;
        svar::udata.currentclientversion = record.currentClientVersion;
        apiUrl = record.apiAddress;
    }
    jlog() << "Offered version" << svar::udata.currentclientversion << "App version"
           << svar::appVersion;
    if (svar::udata.autoUpdate && svar::udata.currentclientversion != svar::appVersion)
        readUpdate();
    jlog() << "System ID" << (svar::systemID.isEmpty() ? "(none)" : "(withheld)") << "AD login"
           << trueFalse(svar::c_adLogin) << "Client handler" << svar::clientHandlerAddr
           << "Web server" << svar::webServerAddr << "API address" << apiUrl;
    if (recordRead)
        systemLoaded = true;
    return recordRead;
}

void apicalls::readUpdate()
{
    const QByteArray response
        = webRequest(clientUpdateUrl + queryValue(svar::udata.currentclientversion), QString(),
                     QStringLiteral("application/json"), false, 0);
    if (response.isEmpty()) {
        svar::udata.updateAvailable = false;
        return;
    }
    apianswers::UpdateOffer offer;
    if (!apianswers::readUpdateOffer(response, &offer))
        return;
    svar::udata.updateAvailable = true;
    svar::udata.promptShown = false;
    svar::udata.promptPending = false;
    svar::udata.macurl = offer.macurl;
    svar::udata.machash = offer.machash;
}

bool apicalls::getSitesAndLocations()
{
    ensureUrls();
    const QByteArray sitesAnswer = webRequest(sitesUrl + queryValue(svar::systemID), QString(),
                                              QStringLiteral("application/json"), false, 0);
    const QList<site> siteList = apianswers::readSites(sitesAnswer);
    for (const site &entry : siteList)
        jlog() << "Site" << entry.id << entry.name << entry.jclih;
    const QByteArray locationsAnswer
        = webRequest(locationsUrl + queryValue(svar::systemID), QString(),
                     QStringLiteral("application/json"), false, 0);
    const QList<location> locationList = apianswers::readLocations(locationsAnswer);
    for (const location &entry : locationList)
        jlog() << "Location" << entry.id << entry.name << entry.siteid;
    if (!apianswers::isList(sitesAnswer) || !apianswers::isList(locationsAnswer)) {
        jwarn() << "Sites and locations query failed: the lists are kept";
        return false;
    }
    svar::sites = siteList;
    svar::locations = locationList;
    return true;
}

bool apicalls::getGroups()
{
    ensureUrls();
    const QString url = alertGroupsUrl + queryValue(svar::cid) + QStringLiteral("&locationid=")
                        + queryValue(svar::current_location.id) + QStringLiteral("&systemid=")
                        + queryValue(svar::systemID);
    const QByteArray response
        = webRequest(url, QString(), QStringLiteral("application/json"), false, 0);
    if (!apianswers::isList(response)) {
        jwarn() << "Alert groups query failed: the groups are kept";
        return false;
    }
    const QList<alert_group> groups = apianswers::readGroups(response, svar::RecvOnly);
    for (const alert_group &group : groups)
        jlog() << "Alert group" << group.id << group.name << group.icon << group.audio << "silent"
               << trueFalse(group.silent) << "receiveonly" << trueFalse(group.receiveonly);
    svar::groups = groups;
    return true;
}

ActiveAlertsAnswer apicalls::GetHistory()
{
    ensureUrls();
    ActiveAlertsAnswer answer;
    answer.request = ++activeAlertsRequests;
    const QString url = activeAlertsUrl + queryValue(svar::cid) + QStringLiteral("&systemid=")
                        + queryValue(svar::systemID);
    const QByteArray response
        = webRequest(url, QString(), QStringLiteral("application/json"), false, 0);
    jlog() << "Active alerts" << loggable(QString::fromUtf8(response));
    answer.read = apianswers::isList(response);
    if (!answer.read)
        jwarn() << "Active alerts query failed";
    answer.alerts = apianswers::readActiveAlerts(response);
    return answer;
}

bool apicalls::c_sendAlert(alert_info info)
{
    ensureUrls();
    const QJsonObject alert {{"systemid", svar::systemID},
                             {"clientid", svar::cid},
                             {"clientname", svar::cname},
                             {"message", info.message},
                             {"locationid", info.locationid},
                             {"locationname", info.locationname},
                             {"alertgroupid", info.alertgroupid},
                             {"alertgroupname", info.alertgroupname},
                             {"inittime", info.time}};
    const QString body = QString::fromUtf8(QJsonDocument(alert).toJson(QJsonDocument::Compact));
    jlog() << "Send alert" << loggable(body);
    // One click raises one alert: once it may have reached the server, the
    // post is never repeated; the user sees the failure and decides.
    const QByteArray response = request(initAlertGroupUrl, body, QStringLiteral("application/json"),
                                        false, 0, false, Repeat::OnlyUnsent);
    const QString result = QString::fromUtf8(response);
    jlog() << "Send result" << result;
    return !result.isEmpty();
}
