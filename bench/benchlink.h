#pragma once
#include "benchwait.h"
#include "comms/clientcomm.h"
#include "core/svar.h"
#include "simserver.h"
#include <QJsonArray>
#include <QJsonObject>

namespace benchlink {

// Connects `link` (made for one of the sim's client handlers), takes its
// session key and registers it at the North reception with "connect", its
// heartbeat turned off. The sim's number of the connection, or -1 when a
// step failed.
inline int registerLink(const SimServer &sim, clientcomm &link)
{
    clientcomm::Timings t = link.timings();
    t.firstPing = 3600 * 1000; // no heartbeat runs here
    link.setTimings(t);
    link.setNetworkCheck([]() { return true; });
    int key = -1;
    int login = -1;
    const QMetaObject::Connection keyed
        = QObject::connect(&link, &clientcomm::keyResult, [&key](int r) { key = r; });
    const QMetaObject::Connection answered
        = QObject::connect(&link, &clientcomm::res_login, [&login](int r) { login = r; });
    bool registered
        = link.AttemptConnect() && benchwait::until([&]() { return key >= 0; }, 5000) && key == 0;
    if (registered) {
        link.sendJson("connect",
                      {{"locationID", "loc-n-reception"}, {"version", svar::appVersion}});
        registered = benchwait::until([&]() { return login >= 0; }, 5000) && login == 0;
    }
    QObject::disconnect(keyed);
    QObject::disconnect(answered);
    if (!registered)
        return -1;
    return sim.clients().last().toObject().value("conn").toInt();
}

} // namespace benchlink
