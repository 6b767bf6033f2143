#pragma once
#include <QString>
#include <functional>

class QNetworkReply;
class QObject;

// The bound on what one network reply may bring. An answer whose announced
// length, or what has arrived of it, passes its limit is not read on: the
// log says so and the caller fails the request.
namespace replylimit {

// Calls `exceeded` (in the thread of `context`, while it exists) as soon as
// `reply` passes `maxBytes`, after a warning that names `what` (no secret,
// no address with one); `exceeded` must abort or drop the reply.
void watch(QNetworkReply *reply, qint64 maxBytes, const QString &what, const QObject *context,
           std::function<void()> exceeded);

} // namespace replylimit
