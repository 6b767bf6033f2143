#pragma once
#include <QString>
#include <QStringList>

// Values fixed for a deployment: they must match the servers it talks to.
// They are read from extra top-level keys of the administrator's defaults
// file inside the bundle; the client has none of its own, so an absent key
// reads empty. None of them is ever written to the log.
namespace Deployment {

QString apiUrl();             // "api_url": https URL whose path is /api/
QString jclhKey();            // "jclh_key": 32 hexadecimal-digit characters
QString jclhIv();             // "jclh_iv": 16 hexadecimal-digit characters
QString pubnubPublishKey();   // "pubnub_publish_key"
QString pubnubSubscribeKey(); // "pubnub_subscribe_key"
QString pubnubOrigin();       // "pubnub_origin": https base URL of the chat service
QString caFile();             // "ca_file": optional PEM file of extra CAs
// "update_public_key": the publisher's Ed25519 public key (32 bytes, base64);
// when set, an update is installed only with a valid signature by it.
QString updatePublicKey();
// "update_allow_downgrade": "true" or "1" lets an older version be offered.
bool updateAllowDowngrade();
// "allow_http_media": "true" or "1" lets icons and sounds come over plain http.
bool allowHttpMedia();

// Reads the values from another defaults file (tests); empty restores the
// bundle's file.
void setDefaultsFile(const QString &path);

// The values that decide whether the client may talk to any server.
struct Values
{
    QString apiUrl;
    QString jclhKey;
    QString jclhIv;
    QString pubnubOrigin;
};
// The values as the defaults file holds them now.
Values current();

// Why a set of values cannot be used: the reason for the log and the fatal
// card, and the keys at fault (names only). Usable when the reason is empty.
struct Verdict
{
    QString reason;
    QStringList keys;
    bool usable() const { return reason.isEmpty(); }
};
// The web API address must be https with the path "/api/" and the chat
// service's https, so that nothing, a password least of all, is ever sent in
// the clear; without an API address, key and IV there is no server at all.
Verdict check(const Values &values);

} // namespace Deployment
