#pragma once
// One client's TCP connection to a client handler: hands over the session
// key, cuts the incoming stream into decrypted messages, and sends
// encrypted messages (with size announcements) one write at a time with a
// pause between writes. Keeps a record of everything it decrypted and sent.
#include "inboundsplitter.h"
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

class QTcpSocket;

class ClientConnection : public QObject
{
    Q_OBJECT
public:
    struct KeyPlan
    {
        QString mode = QStringLiteral("normal"); // "normal", "length", "none", "garbage"
        int length = 32;
        QList<int> splitAt; // offsets at which the key message is cut into writes
    };
    struct SendOptions
    {
        QString announce
            = QStringLiteral("auto"); // "auto" (over 32 bytes), "always", "never", "value"
        int announceValue = 0;        // the number announced with "value"
        int split = 1;                // writes the ciphertext is cut into
        bool joinAnnouncement = false;
        bool holdForNext = false; // join this message's writes with the next message's
        int dropAfter = 0;        // only the first N writes go out, then the connection is aborted
    };
    struct Registration
    {
        bool registered = false;
        QString clientId;
        QString username;
        QString locationId;
        QString instanceId;
        QString version;
    };

    ClientConnection(int id, const QString &siteId, QTcpSocket *socket,
                     const QByteArray &bootstrapKey, const QByteArray &iv,
                     const QElapsedTimer *clock, QObject *parent);

    void handOverKey(const KeyPlan &plan);
    void sendText(const QByteArray &plain, const QString &kind, const SendOptions &options);
    void sendRaw(const QByteArray &bytes, const QString &note);
    void drop(bool graceful);
    void setGapMs(int ms) { gapMs = ms; }

    int id() const { return connId; }
    QString siteId() const { return site; }
    bool isOpen() const { return open; }
    bool hasKey() const { return sessionKey.size() == 32; }
    QJsonObject describe() const;
    QJsonArray record() const { return log; }

    Registration registration;
    Registration pending; // what the last "connect" asked for

signals:
    void messageArrived(ClientConnection *connection, const QByteArray &plain);
    void closed(ClientConnection *connection);

private:
    void readIncoming();
    void recordIncoming(const QByteArray &plain);
    void flushStale();
    void enqueue(const QList<QByteArray> &writes);
    void writeNext();
    void socketGone();
    void note(QJsonObject entry);
    QList<QByteArray> writesFor(const QByteArray &cipher, const SendOptions &options) const;

    int connId;
    QString site;
    QTcpSocket *socket;
    QByteArray bootstrapKey;
    QByteArray iv;
    QByteArray sessionKey;
    const QElapsedTimer *clock;
    InboundSplitter splitter;
    QList<QByteArray> queue; // writes in order; a null entry aborts the connection there
    QByteArray held;
    QTimer gapTimer;
    QTimer staleTimer;
    QTimer holdTimer;
    QElapsedTimer sinceWrite;
    int gapMs = 50;
    bool open = true;
    QJsonArray log;
    qint64 openedAt = 0;
};
