#pragma once
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QUrl>

class QNetworkReply;

// One GET of one address, started at construction. When the transfer ends,
// downloaded() is raised once; downloadedData() then holds the body, or null
// bytes when nothing usable arrived: a network or TLS error, an HTTP status
// outside 2xx (an error page is never taken for the file), an empty body, a
// body longer than `maxBytes`, or a transfer that stalled for longer than
// the time-out.
//
// TLS peers are verified against the system's certificates plus the
// deployment's extra CA file; certificate errors are never ignored. A
// redirect is never followed: its status counts as an error like any other.
class FileDownloader : public QObject
{
    Q_OBJECT
public:
    // A transfer that moves no data for this long is abandoned.
    static constexpr int TransferTimeoutMs = 60000;
    // The longest file taken unless the caller says otherwise: room for
    // the update's disk image.
    static constexpr qint64 MaxBytes = 512 * 1024 * 1024;

    FileDownloader(QUrl url, QObject *parent, int transferTimeoutMs = TransferTimeoutMs,
                   qint64 maxBytes = MaxBytes);

    // The request every transfer of a file is made with (the update's HEAD
    // probe uses it too): the URL's own scheme and port, verified TLS, no
    // redirects, and the stall time-out.
    static QNetworkRequest request(const QUrl &url, int transferTimeoutMs);

    QByteArray downloadedData() const;
    // True once downloaded() has been raised.
    bool isFinished() const { return finished; }

signals:
    void downloaded();

private slots:
    void fileDownloaded(QNetworkReply *pReply);

private:
    QNetworkAccessManager m_WebCtrl;
    QByteArray m_DownloadedData;
    bool finished = false;
    bool tooLong = false;
};
