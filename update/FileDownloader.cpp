/*
 * Fetches one address into memory, starting from the constructor. However the transfer ends, by
 * success, error, time-out or the length limit's abort(), the manager's finished signal leads to
 * fileDownloaded(), the one place that judges the result. It stores the body and sets the finished
 * flag before it emits downloaded(), so a receiver can read both at once.
 */
#include "update/FileDownloader.h"
#include "core/deployment.h"
#include "core/log.h"
#include "core/replylimit.h"
#include "core/tlsconfig.h"
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

bool isSuccess(const QNetworkReply *reply)
{
    // The status is invalid when no HTTP answer came at all. A redirect left unfollowed brings no
    // network error, so it is this range that turns it down: 302 is not within 200 to 299.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    return status.toInt() >= 200 && status.toInt() < 300;
}

} // namespace

FileDownloader::FileDownloader(QUrl url, QObject *parent, int transferTimeoutMs, qint64 maxBytes)
    : QObject(parent)
{
    connect(&m_WebCtrl, &QNetworkAccessManager::finished, this, &FileDownloader::fileDownloaded);
    QNetworkReply *reply = m_WebCtrl.get(request(url, transferTimeoutMs));
    replylimit::watch(reply, maxBytes,
                      QStringLiteral("download ") + url.toString(QUrl::RemoveQuery), this,
                      [this, reply]() {
                          // Set before abort(), which finishes the reply: fileDownloaded() may run
                          // inside that call and reads this flag first.
                          tooLong = true;
                          reply->abort();
                      });
}

QNetworkRequest FileDownloader::request(const QUrl &url, int transferTimeoutMs)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(tlsconfig::configuration());
    request.setTransferTimeout(transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return request;
}

void FileDownloader::fileDownloaded(QNetworkReply *pReply)
{
    const QString address = pReply->url().toString(QUrl::RemoveQuery);
    if (tooLong) {
        jwarn() << "Download failed" << address << "longer than allowed";
    } else if (pReply->error() != QNetworkReply::NoError || !isSuccess(pReply)) {
        jwarn() << "Download failed" << address
                << pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
                << pReply->errorString();
    } else {
        m_DownloadedData = pReply->readAll();
        if (m_DownloadedData.isEmpty()) {
            jwarn() << "Download failed" << address << "empty body";
            m_DownloadedData = QByteArray();
        }
    }
    // Not deleted at once, because this slot runs from a signal about the reply.
    pReply->deleteLater();
    finished = true;
    emit downloaded();
}

QByteArray FileDownloader::downloadedData() const
{
    return m_DownloadedData;
}
