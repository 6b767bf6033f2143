// The web API's answers from the bytes the server sends: the cleaning of
// the JSON string literal, then every data call's reader on the result, and
// the dispatch of the alerts, groups and places read from it.
//
// The input is a flags byte (bit 0: a ticket answer, bit 1: a receive-only
// client) and the answer's body.
#include "alerts/activealerts.h"
#include "comms/apianswers.h"
#include "comms/apicalls.h"
#include "fuzzsupport.h"
#include <QJsonArray>
#include <QJsonDocument>

namespace {

void readTicket(const QByteArray &cleaned)
{
    const QString ticket = apianswers::textUpToNul(cleaned);
    fuzzsupport::check(!ticket.contains(QChar(0)), "a ticket holds a NUL");
}

void readData(const QByteArray &cleaned, bool receiveOnly)
{
    apianswers::SystemRecord record;
    apianswers::readSystem(cleaned, &record);
    const QJsonArray logged
        = QJsonDocument::fromJson(apianswers::loggableSystemRecord(cleaned).toUtf8()).array();
    for (const QJsonValue &value : logged) {
        fuzzsupport::check(!value.toObject().contains(QStringLiteral("ClientOptPwd"))
                               && !value.toObject().contains(QStringLiteral("exitPassword")),
                           "a password of the system record reaches the log");
    }
    apianswers::UpdateOffer offer;
    apianswers::readUpdateOffer(cleaned, &offer);

    DispatchDecision::Inputs inputs = fuzzsupport::dispatchInputs();
    inputs.sites = apianswers::readSites(cleaned);
    inputs.locations = apianswers::readLocations(cleaned);
    inputs.groups = apianswers::readGroups(cleaned, receiveOnly);
    for (const alert_group &group : inputs.groups)
        fuzzsupport::check(!receiveOnly || (group.receiveonly && !group.silent),
                           "a receive-only client gets a silent or sending group");
    const QList<alert_info> active = apianswers::readActiveAlerts(cleaned);
    ActiveAlerts filter;
    filter.replace(active);
    fuzzsupport::check(filter.listed().size() <= ActiveAlerts::Listed, "too many listed alerts");
    for (const alert_info &alert : active) {
        fuzzsupport::decideAndCheck(alert, false, inputs);
        fuzzsupport::decideAndCheck(alert, true, inputs);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool ticket = data[0] & 1;
    const QByteArray raw = fuzzsupport::bytes(data + 1, size - 1);
    const QByteArray cleaned = apicalls::cleanBody(raw, ticket);
    if (ticket)
        readTicket(cleaned);
    else
        readData(cleaned, data[0] & 2);
    return 0;
}
