/*
 * Holds the scripted faults and hands them to requests. fromJson fills and checks a fault, add
 * queues it, and take gives the oldest match to a request and uses up one of its counts. The queue
 * is shared between threads, so add, take, toJson and clear each hold the mutex throughout.
 */
#include "faultplan.h"

static const QStringList knownModes = {"status", "empty", "malformed", "body", "delay"};

bool FaultPlan::fromJson(const QJsonObject &json, Fault *fault, QString *error)
{
    fault->server = json.value("server").toString(QStringLiteral("api"));
    fault->path = json.value("path").toString();
    fault->remaining = json.value("count").toInt(1);
    fault->mode = json.value("mode").toString(QStringLiteral("status"));
    // Depends on the mode read just above: without a status, a "body" fault gets 200 and a
    // "status" fault 401.
    fault->status = json.value("status").toInt(fault->mode == "body" ? 200 : 401);
    fault->body = json.value("body").toString().toUtf8();
    fault->delayMs = json.value("delay_ms").toInt(0);
    fault->dropLinks = json.value("drop_links").toBool(false);
    // The stand-by body opens a JSON string and never closes it, so no JSON reader accepts it.
    if (fault->mode == "malformed" && fault->body.isEmpty())
        fault->body = QByteArray("\"[{\\\"id\\\":\\\"broken");
    if (fault->path.isEmpty() || fault->remaining < 1) {
        *error = QStringLiteral("needs a path and a count of at least 1");
        return false;
    }
    if (!knownModes.contains(fault->mode)
        || !QStringList({"api", "web", "chat"}).contains(fault->server)) {
        *error = QStringLiteral("unknown mode or server");
        return false;
    }
    return true;
}

void FaultPlan::add(const Fault &fault)
{
    std::lock_guard<std::mutex> lock(mutex);
    faults.append(fault);
}

std::optional<FaultPlan::Fault> FaultPlan::take(const QString &server, const QString &path,
                                                bool dataRequest)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < faults.size(); ++i) {
        if (!matches(faults[i], server, path, dataRequest))
            continue;
        // Copied first, because removeAt would destroy the element. A count of 2 serves two
        // matches: the first leaves 1, the second reaches 0 and removes the fault.
        const Fault found = faults[i];
        if (--faults[i].remaining < 1)
            faults.removeAt(i);
        return found;
    }
    return std::nullopt;
}

bool FaultPlan::matches(const Fault &fault, const QString &server, const QString &path,
                        bool dataRequest)
{
    if (fault.server != server)
        return false;
    if (fault.path == "data")
        return dataRequest;
    if (fault.path.endsWith('*'))
        return path.startsWith(fault.path.left(fault.path.size() - 1));
    return fault.path == path;
}

QJsonArray FaultPlan::toJson() const
{
    std::lock_guard<std::mutex> lock(mutex);
    QJsonArray out;
    for (const Fault &f : faults) {
        out.append(QJsonObject {{"server", f.server},
                                {"path", f.path},
                                {"count", f.remaining},
                                {"mode", f.mode},
                                {"status", f.status},
                                {"body", QString::fromUtf8(f.body)},
                                {"delay_ms", f.delayMs},
                                {"drop_links", f.dropLinks}});
    }
    return out;
}

void FaultPlan::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    faults.clear();
}
