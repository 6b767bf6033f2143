/*
 * Defines the texts of the configuration keys and the variables that hold the session for the
 * whole process. The variables are plain globals without a lock of their own, which other code
 * reads and writes directly. setReceiveOnly() adds a log line to one such write, and reset()
 * returns the session to its start values. The header must stay included, as its extern
 * declarations give the constants external linkage.
 */
#include "core/svar.h"
#include "core/log.h"

namespace gset {
// A changed text would no longer match entries already stored under the old one.
const QString ReceiveOnly = QStringLiteral("receive_only");
const QString NoReceiveOnly = QStringLiteral("no_receive_only");
const QString AutoLogin = QStringLiteral("auto_login");
const QString ADLogin = QStringLiteral("ad_login");
const QString ADFailExit = QStringLiteral("ad_fail_exit");
const QString NoConnFail = QStringLiteral("no_conn_fail");
const QString DisableLocation = QStringLiteral("disable_loc");
const QString StaticLocation = QStringLiteral("stat_loc");
const QString StaticLocationId = QStringLiteral("stat_loc_guid");
const QString StartAtLogin = QStringLiteral("start_at_login");
const QString custID = QStringLiteral("cust_id");
const QString ip = QStringLiteral("s_ip");
const QString port = QStringLiteral("s_port");
const QString floodReset = QStringLiteral("s_floodReset");
const QString dogTest = QStringLiteral("DogTest");
} // namespace gset

namespace uset {
// gset has a key of the same name with a different text, "auto_login", so the namespace decides
// which entry is meant.
const QString AutoLogin = QStringLiteral("u_autologon");
const QString refreshticket = QStringLiteral("u_rt");
const QString clientUsername = QStringLiteral("c_name");
const QString clientID = QStringLiteral("c_id");
const QString rememberedLocation = QStringLiteral("u_remloc");
const QString smallPopup = QStringLiteral("u_smallpopup");
const QString muted = QStringLiteral("u_muted");
const QString flashing = QStringLiteral("u_flashing");
const QString loggedOnce = QStringLiteral("u_loggedonce");
const QString barCorner = QStringLiteral("u_barcorner");
} // namespace uset

namespace svar {
bool FirstLogin = true;
bool RecvOnly = false;
bool FloodModeOn = false;
bool floodNoPopup = false;
QString user;
QString pass;
QString custid;
// paths appends this one name to both the settings folder and the bundle's Resources folder, so
// the user's file and the defaults file share it.
const QString configFileName = QStringLiteral("jconfig.ini");
const QString oldAlertFileName = QStringLiteral("alerts.txt");
const QString appVersion = QStringLiteral("5.0.0.1");
QString uConfigPath;
QString configPath;
ConfigStore np_ss;
ConfigStore np_us;
QString sessionID;
QList<site> sites;
QList<location> locations;
QList<alert_group> groups;
// Objects of their own, not references into the lists above, so emptying the lists leaves them
// filled.
site current_site;
location current_location;
QString clientHandlerAddr;
QString webServerAddr;
QString systemID;
QString cid;
QString cname;
bool c_adLogin = false;
QString clientOptPass;
QString exitPassword;
updatedata udata;
qint32 alerted = 0;
const QString orgName = QStringLiteral("Jorvessen");
const QString appName = QStringLiteral("Jorvessen Client");

void setReceiveOnly(bool on)
{
    // Logged on every call, even when the value stays the same.
    jlog() << "Receive Only set to" << (on ? "true" : "false");
    RecvOnly = on;
}

void reset()
{
    // These values repeat the initialisers above; a changed start value has to be changed in both
    // places.
    FirstLogin = true;
    RecvOnly = false;
    FloodModeOn = false;
    floodNoPopup = false;
    user.clear();
    pass.clear();
    custid.clear();
    sites.clear();
    locations.clear();
    groups.clear();
    // Assigning a new object empties all its fields at once, including any added to the type
    // later.
    current_site = site();
    current_location = location();
    clientHandlerAddr.clear();
    webServerAddr.clear();
    systemID.clear();
    cid.clear();
    cname.clear();
    c_adLogin = false;
    clientOptPass.clear();
    exitPassword.clear();
    // The member initialisers of the type apply again, so the flags for a shown or pending prompt
    // return to false too.
    udata = updatedata();
    alerted = 0;
}
} // namespace svar
