#pragma once
#include <QString>

// Values fixed for a deployment: they must match the servers it talks to.
// They are read from extra top-level keys of the administrator's defaults
// file inside the bundle, falling back to the values the client was built
// with. None of them is ever written to the log.
namespace Deployment {

QString apiUrl();             // "api_url": https URL whose path is /api/
QString jclhKey();            // "jclh_key": 32 hexadecimal-digit characters
QString jclhIv();             // "jclh_iv": 16 hexadecimal-digit characters
QString pubnubPublishKey();   // "pubnub_publish_key"
QString pubnubSubscribeKey(); // "pubnub_subscribe_key"
QString pubnubOrigin();       // "pubnub_origin": base URL of the chat service
QString caFile();             // "ca_file": optional PEM file of extra CAs

// Reads the values from another defaults file (tests); empty restores the
// bundle's file.
void setDefaultsFile(const QString &path);

} // namespace Deployment
