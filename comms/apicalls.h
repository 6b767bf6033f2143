#pragma once
// The client of the cloud web API: one synchronous request core (webRequest)
// with a single retry and ticket renewal, the two-ticket login, and the data
// calls that fill the session variables. There is one object in the process
// (svar::api), made at static initialisation, so nothing network-related is
// created before the first request: every request builds its own access
// manager and waits for it in a nested event loop.
#include "core/activealertsanswer.h"
#include "core/alert_info.h"
#include <QByteArray>
#include <QList>
#include <QString>

class QNetworkRequest;

class apicalls
{
public:
    apicalls();

    // One request and its wait. A null body sends a GET, any other body
    // (even an empty one) a POST of its UTF-8 bytes. Returns the cleaned
    // answer, or an empty array once both attempts failed.
    QByteArray webRequest(QString url, QString body, QString contentType, bool ticketRequest,
                          int attempt);

    // Keeps the refresh ticket it had when the request fails.
    bool c_getRefreshTicket(QString username, QString password, QString customerCode);
    // Always asks with refreshTicket, whatever is passed.
    bool c_getAccessTicket(QString);
    bool c_getTickets();

    bool getSystem();
    // Each is false when the request failed or its answer is not a list;
    // the lists then keep what they held.
    bool getSitesAndLocations();
    bool getGroups();
    // Every active alert, in the server's order (newest first).
    ActiveAlertsAnswer GetHistory();
    // Posted once; made again only after a refused ticket was renewed or
    // when the post cannot have reached the server.
    bool c_sendAlert(alert_info info);

    // The server answers with a JSON string literal. A literal whose content
    // is a JSON object or array is decoded and that document returned; any
    // other answer, and every ticket answer, loses all backslashes, has each
    // "/" written as backslash-slash and loses its first and last byte.
    static QByteArray cleanBody(const QByteArray &raw, bool ticketRequest);

    // Back to the state of a fresh object, with the request URLs rebuilt
    // from the deployment's base URL as it reads now (tests).
    void reset();

private:
    // When a failed attempt is made again: after any failure, or only when
    // nothing of it can have reached the server (a request that must not be
    // carried out twice). A refused ticket is renewed and the request made
    // again either way.
    enum class Repeat { AfterAnyFailure, OnlyUnsent };

    QNetworkRequest prepare(const QString &url, const QString &contentType) const;
    QByteArray request(const QString &url, const QString &body, const QString &contentType,
                       bool ticketRequest, int attempt, bool secretAnswer, Repeat repeat);
    QByteArray retryOrGiveUp(const QString &url, const QString &body, const QString &contentType,
                             bool ticketRequest, int attempt, bool secretAnswer, Repeat repeat);
    void buildUrls();
    void ensureUrls();
    QString loggable(QString text) const;
    void readUpdate();

    // The deployment's base URL (path "/api/") and the request URLs under it,
    // built on first use because the deployment's defaults file is not
    // readable yet when this object is made.
    QString baseUrl;
    QString tokenRefreshUrl;
    QString tokenUrl;
    QString clientIdUrl;
    QString sitesUrl;
    QString locationsUrl;
    QString alertGroupsUrl;
    QString initAlertGroupUrl;
    QString clientUpdateUrl;
    QString activeAlertsUrl;
    quint64 activeAlertsRequests = 0;

public:
    bool systemLoaded = false;
    QString apiUrl;        // "apiaddress" of the system record; logged, never used for requests
    QString refreshTicket; // never logged
    QString accessTicket;  // the bearer token while not null; never logged

    // How long a request may go without any data moving before it counts as
    // a failed attempt (0 would wait for ever).
    int transferTimeoutMs = 60000;
    // The longest answer read; a longer one fails the request (the sites
    // and locations of a large organisation take a few hundred KiB).
    qint64 maxAnswerBytes = 4 * 1024 * 1024;
};
