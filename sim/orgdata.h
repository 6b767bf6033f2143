#pragma once
// The demo organisation as read from the data file: users, sites,
// locations, alert groups, the system record fields and the seed alerts.
// Read-only once the listeners are up (the listening ports and addresses
// are filled in before any request is served).
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

struct SimUser
{
    QString username;
    QString password;
    QString customerCode;
    QString clientId;
    QString name;
    QStringList groups;
    QStringList receiveOnly; // groups of the user that the user may receive but not raise
    bool multipleSessions = false;
};

struct SimSite
{
    QString id;
    QString name;
    int port = 0; // demo port; the listening port once bound
};

struct SimLocation
{
    QString id;
    QString name;
    QString siteId;
};

struct SimGroup
{
    QString id;
    QString name;
    QString icon;
    QString audio;
    bool silent = false;
    bool receiveOnly = false;
    bool chat = false;
    QString confbridge;
    int messageType = 0;
};

class OrgData
{
public:
    // Reads the data file; false with a reason when it is unusable.
    bool load(const QByteArray &json, QString *error);

    const SimUser *findLogin(const QString &user, const QString &password,
                             const QString &code) const;
    const SimUser *findByUsernameAndCode(const QString &user, const QString &code) const;
    const SimUser *findByClientId(const QString &clientId) const;
    const SimGroup *findGroup(const QString &id) const;
    const SimLocation *findLocation(const QString &id) const;
    const SimSite *findSite(const QString &id) const;

    const QList<SimSite> &sites() const { return siteList; }
    const QList<SimLocation> &locations() const { return locationList; }
    const QList<SimGroup> &groups() const { return groupList; }

    // Fields of the system record shared by every user ("systemid",
    // "ClientOptPwd", ...), as written in the data file.
    QJsonObject systemFields() const { return system; }
    QString systemId() const { return system.value("systemid").toString(); }

    // An active alert from the data file, completed from the organisation.
    QJsonArray seedAlerts() const;
    // Fills sitename, locationname, alertgroupname, chat, confbridge and
    // messagetype of an alert from its location and group.
    void completeAlert(QJsonObject *alert) const;

    QString jclhKey;
    QString jclhIv;
    int apiPort = 18443;
    int webPort = 18444;
    int controlPort = 18490;
    int chatPort = 0; // 0: the chat service's own default
    qint64 accessLifetimeMs = 900000;
    qint64 refreshLifetimeMs = 0;
    QString webUrl; // https://127.0.0.1:PORT, no trailing slash
    QString apiUrl; // https://127.0.0.1:PORT/api/

private:
    QJsonObject system;
    QList<SimUser> userList;
    QList<SimSite> siteList;
    QList<SimLocation> locationList;
    QList<SimGroup> groupList;
    QJsonArray seeds;
};
