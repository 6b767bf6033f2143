#include "core/replylimit.h"
#include "core/log.h"
#include <QNetworkReply>

namespace replylimit {

// Looked at when the headers arrive (the announced length) and whenever
// data does (what is there to read); Qt's progress signal may keep silent
// for the first data of a slow answer.
void watch(QNetworkReply *reply, qint64 maxBytes, const QString &what, const QObject *context,
           std::function<void()> exceeded)
{
    const auto check = [reply, maxBytes, what, exceeded]() {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced <= maxBytes && reply->bytesAvailable() <= maxBytes)
            return;
        jwarn() << "Answer refused, longer than" << maxBytes << "bytes:" << what;
        exceeded();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, context, check);
    QObject::connect(reply, &QNetworkReply::readyRead, context, check);
}

} // namespace replylimit
