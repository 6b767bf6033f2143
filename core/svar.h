#pragma once
// Process-wide session state and the names of every configuration key.
#include "core/alert_group.h"
#include "core/configstore.h"
#include "core/location.h"
#include "core/site.h"
#include "core/updatedata.h"
#include <QList>
#include <QString>

class apicalls;

namespace gset {
extern const QString ReceiveOnly;
extern const QString NoReceiveOnly;
extern const QString AutoLogin;
extern const QString ADLogin;
extern const QString ADFailExit;
extern const QString NoConnFail;
extern const QString DisableLocation;
extern const QString StaticLocation;
extern const QString StaticLocationId;
extern const QString StartAtLogin;
extern const QString custID;
extern const QString ip;
extern const QString port;
extern const QString floodReset;
extern const QString dogTest;
} // namespace gset

namespace uset {
extern const QString AutoLogin;
extern const QString refreshticket;
extern const QString clientUsername;
extern const QString clientID;
extern const QString rememberedLocation;
extern const QString smallPopup;
extern const QString muted;
extern const QString flashing;
extern const QString loggedOnce;
extern const QString barCorner;
} // namespace uset

namespace svar {
extern bool FirstLogin;
extern bool RecvOnly;
extern bool FloodModeOn;
extern bool floodNoPopup;
extern QString user;
extern QString pass;
extern QString custid;
extern const QString configFileName;
extern const QString oldAlertFileName;
extern const QString appVersion;
extern QString uConfigPath;
extern QString configPath;
extern ConfigStore np_ss;
extern ConfigStore np_us;
extern QString sessionID;
extern apicalls *const api;
extern QList<site> sites;
extern QList<location> locations;
extern QList<alert_group> groups;
extern site current_site;
extern location current_location;
extern QString clientHandlerAddr;
extern QString webServerAddr;
extern QString systemID;
extern QString cid;
extern QString cname;
extern bool c_adLogin;
extern QString clientOptPass;
extern QString exitPassword;
extern updatedata udata;
extern qint32 alerted;

// Organisation and application names of the native preferences.
extern const QString orgName;
extern const QString appName;

// Sets RecvOnly, with its log line.
void setReceiveOnly(bool on);
// Puts every session variable back to its start value (the paths, the
// stores and the web API client stay).
void reset();
} // namespace svar
