#pragma once
// Runs a piece of work on the hub's (main) thread from a listener thread
// and waits for its result.
#include "chhub.h"
#include <QJsonObject>
#include <QMetaObject>
#include <QThread>

namespace hubcall {

template<typename Work> QJsonObject run(ChHub *hub, Work work)
{
    if (QThread::currentThread() == hub->thread())
        return work();
    QJsonObject result;
    QMetaObject::invokeMethod(
        hub, [&result, &work]() { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

} // namespace hubcall
