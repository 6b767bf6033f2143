/*
 * Sends one HEAD request and waits for it in a nested event loop, so callers must expect their own
 * objects to be gone afterwards.
 */
#include "update/webfileprobe.h"
#include "core/log.h"
#include "core/waiter.h"
#include "update/FileDownloader.h"
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

bool webFileExists(const QUrl &url, int timeoutMs)
{
    QNetworkAccessManager manager;
    const std::unique_ptr<QNetworkReply> reply(
        manager.head(FileDownloader::request(url, timeoutMs)));
    if (!reply->isFinished() && !waiter::waitFor(reply.get(), &QNetworkReply::finished, timeoutMs))
        reply->abort();
    // Without an HTTP answer the attribute is invalid and converts to 0, which counts as not
    // found.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool found = status == 200 && reply->error() == QNetworkReply::NoError;
    if (!found)
        jlog() << "HEAD" << url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo) << "answered"
               << status << reply->errorString();
    return found;
}
