// The link itself: address, connection, receive path and heartbeat. The
// signal catalogue is in clientcomm_signals.cpp.
#include "comms/clientcomm.h"
#include "comms/BigAES.h"
#include "comms/lenientjson.h"
#include "comms/signalenvelope.h"
#include "core/deployment.h"
#include "core/log.h"
#include "core/svar.h"
#include "core/waiter.h"
#include "platform/networkwatch.h"
#include <QJsonObject>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// True when some interface is up, is not a loopback interface and has an address.
bool anyUsableInterface()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp)
            && !flags.testFlag(QNetworkInterface::IsLoopBack)
            && !interface.addressEntries().isEmpty())
            return true;
    }
    return false;
}

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

// A moment that is not set counts as passed.
bool reached(const QDateTime &moment)
{
    return !moment.isValid() || !(now() < moment);
}

} // namespace

clientcomm::clientcomm(QObject *parent, QString address)
    : QObject(parent)
    , socket(new QTcpSocket(this))
    , dataTimer(new QTimer(this))
    , networkWatch(new NetworkWatch(this))
    , networkCheck(anyUsableInterface)
{
    qRegisterMetaType<alert_info>();
    dataTimer->setInterval(timing.dataTimeout);
    // The link is a long-lived raw TCP stream to the organisation's own
    // handler, not web traffic: it never goes through an HTTP proxy.
    socket->setProxy(QNetworkProxy::NoProxy);
    connect(dataTimer, &QTimer::timeout, this, &clientcomm::DataTimeout);
    // The deployment's key and IV texts are used as their ASCII bytes.
    framer.setBootstrapKey(Deployment::jclhKey().toLatin1(), Deployment::jclhIv().toLatin1());
    jlog() << "JORVESSEN MAINCOM";
    parseAddress(address);
    connect(socket, &QTcpSocket::readyRead, this, &clientcomm::IncomingData);
    connect(socket, &QTcpSocket::connected, this, &clientcomm::Connected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &clientcomm::Error);
    connect(networkWatch, &NetworkWatch::changed, this, &clientcomm::networkChangeNoticed);
}

void clientcomm::parseAddress(const QString &address)
{
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    host = colon < 0 ? address : address.left(colon);
    const QString portText = colon < 0 ? QString() : address.mid(colon + 1);
    jlog() << host << portText;
    bool isNumber = false;
    const int value = portText.toInt(&isNumber);
    addressValid = !host.isEmpty() && isNumber && value >= 1 && value <= 65535;
    port = addressValid ? value : 0;
    if (!addressValid)
        jwarn() << "Client handler address is not host:port, no connection will be made:"
                << address;
}

void clientcomm::setTimings(const Timings &timings)
{
    timing = timings;
    dataTimer->setInterval(timing.dataTimeout);
}

void clientcomm::setNetworkCheck(std::function<bool()> check)
{
    networkCheck = std::move(check);
}

bool clientcomm::AttemptConnect()
{
    jlog() << "Attempting connect" << host << port;
    keyAccepted = false;
    // Every connection starts with the key hand-over.
    forgetSessionKey();
    if (!addressValid) {
        jwarn() << "Connect refused: the client handler address has no valid port";
        return false;
    }
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
    // Data that arrives during the wait is handled once the caller has the
    // answer, so keyResult always comes after AttemptConnect has returned.
    connecting = true;
    QPointer<clientcomm> self(this);
    socket->connectToHost(host, static_cast<quint16>(port), QIODevice::ReadWrite,
                          QAbstractSocket::AnyIPProtocol);
    if (self && socket->state() != QAbstractSocket::ConnectedState) {
        waiter::Wait wait;
        wait.on(socket, &QTcpSocket::connected);
        wait.on(socket, &QAbstractSocket::errorOccurred);
        wait.on(this, &QObject::destroyed);
        wait.run(timing.connectWait);
    }
    // A handler inside the wait may have replaced the link.
    if (!self)
        return false;
    connecting = false;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        return false;
    }
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &clientcomm::IncomingData);
    return true;
}

void clientcomm::Connected()
{
    nextPing = now().addMSecs(timing.firstPing);
    jlog() << "Connection opened to server" << host;
    connDown = false;
    networkLost = false;
    socketError = false;
    missedBeats = 0;
    // A new connection is a new stream: nothing of the old one is pending.
    pingOutstanding = false;
    framer.resetStream();
    dataTimer->stop();
}

void clientcomm::Disconnect()
{
    jlog() << "Disconnected from server";
    forgetSessionKey();
    socket->close();
}

void clientcomm::Error()
{
    const QString reason = socket->errorString();
    socket->close();
    connDown = true;
    ConnFail(reason);
    jlog() << "** CONNECTION INTERRUPTED **";
    jlog() << "Error: " + reason;
    socketError = true;
    forgetSessionKey();
}

void clientcomm::ConnFail(QString reason)
{
    emit ConnGeneralFail(reason);
    emit ConnGeneralFailN();
    emit res_login(3);
}

bool clientcomm::isConnectedToServer()
{
    return !socketError && !connDown;
}

void clientcomm::forgetSessionKey()
{
    framer.clearSessionKey();
}

void clientcomm::IncomingData()
{
    jlog() << "Incoming data!";
    if (connecting)
        return;
    pending += framer.feed(socket->readAll());
    scheduleDrain();
}

void clientcomm::DataTimeout()
{
    pending += framer.expire();
    scheduleDrain();
}

// Events are handled in arrival order, from the event loop rather than from
// inside the socket's readyRead, so the socket keeps reporting data while a
// handler waits in a nested loop. One message is handled per pass, so timers
// and the window keep running through a burst. While a message waits out its
// pause, whatever arrives is queued behind it and handled afterwards.
void clientcomm::scheduleDrain()
{
    QMetaObject::invokeMethod(this, &clientcomm::drainEvents, Qt::QueuedConnection);
}

void clientcomm::drainEvents()
{
    if (pausing)
        return;
    QPointer<clientcomm> self(this);
    while (self && !pending.isEmpty()) {
        const LinkFramer::Event event = pending.takeFirst();
        handleEvent(event);
        if (self && event.kind == LinkFramer::Event::Message && !pending.isEmpty()) {
            scheduleDrain();
            return;
        }
    }
}

void clientcomm::handleEvent(const LinkFramer::Event &event)
{
    switch (event.kind) {
    case LinkFramer::Event::EmptyRead:
        jwarn() << "DATA RECEIVE ERROR: Empty buffer!";
        badSignal();
        break;
    case LinkFramer::Event::SessionKey: handleSessionKey(event.bytes); break;
    case LinkFramer::Event::Announcement:
        jlog() << "Expected buffer size" << event.expected;
        dataTimer->start();
        break;
    case LinkFramer::Event::Oversized:
        jwarn() << "Announced size too large, stream reset:" << event.expected;
        dataTimer->stop();
        break;
    case LinkFramer::Event::Partial:
        jlog() << "Waiting for data " << event.expected << event.present;
        // An announced message's timer runs from its announcement; a partial
        // key message or held unannounced bytes are judged when it runs out.
        if (!dataTimer->isActive())
            dataTimer->start();
        break;
    case LinkFramer::Event::Message: handleMessage(event); break;
    case LinkFramer::Event::Timeout:
        jlog() << "BUFFER TIMEOUT!";
        emit ForceReconnect();
        break;
    }
}

void clientcomm::handleSessionKey(const QByteArray &key)
{
    dataTimer->stop(); // the key message is complete
    // The key itself never reaches the log.
    jlog() << "Received session AES key from server";
    if (key.size() == LinkFramer::SessionKeySize) {
        keyAccepted = true;
        emit keyResult(0);
    } else {
        jlog() << "Bad AES key";
        emit keyResult(2);
    }
}

// A message known to be whole is decrypted at once; one that is not (bytes
// passed on as they came) first waits out the pause.
void clientcomm::handleMessage(const LinkFramer::Event &message)
{
    jlog() << "Done waiting for data";
    dataTimer->stop();
    missedBeats = 0;
    if (!message.complete) {
        QPointer<clientcomm> self(this);
        pausing = true;
        waiter::pause(timing.decryptPause);
        if (!self)
            return;
        pausing = false;
    }
    const QByteArray plain = BigAES::Decrypt(message.bytes, message.key, framer.iv());
    jlog() << "Decrypted something" << QString::fromUtf8(plain);
    emit setLoadIcon(false);
    jlog() << "DATA RECEIVE STATUS: Signal type is"
           << "true";
    if (plain == LinkFramer::pongText()) {
        nextPing = now().addMSecs(timing.pingInterval);
        pingOutstanding = false;
        emit clearError();
        return;
    }
    bool repaired = false;
    const QJsonObject signal = lenientjson::parse(plain, &repaired).object();
    if (repaired)
        jwarn() << "Signal repaired: bytes that are not UTF-8 read as U+FFFD;"
                << SignalEnvelope::fromJson(signal).describe();
    parseSignal(signal);
}

bool clientcomm::isConnectedToNetwork()
{
    return networkCheck && networkCheck();
}

void clientcomm::runConnTest()
{
    jlog() << "Conn test";
    if (!checkNetwork()) {
        emit Pulse();
        return;
    }
    if (!pingOutstanding && reached(nextPing))
        sendPing();
    if (!pingOutstanding) {
        emit Pulse();
        return;
    }
    if (reached(pongDeadline)) {
        pingOutstanding = false;
        if (missedBeats != maxMissedBeats) {
            nextPing = now().addMSecs(timing.pingInterval);
        } else {
            socket->disconnectFromHost();
            if (!connDown) {
                ConnFail(QStringLiteral("Connection Timeout"));
                jlog() << "** CONNECTION TIMED OUT **";
                forgetSessionKey();
            }
            nextPing = now();
            connDown = true;
        }
        ++missedBeats;
        jlog() << "Missed beat... " << missedBeats;
    }
    emit Pulse();
}

bool clientcomm::checkNetwork()
{
    if (!isConnectedToNetwork()) {
        networkLost = true;
        if (!connDown) {
            socket->disconnectFromHost();
            ConnFail(QStringLiteral("Network Lost"));
            jlog() << "** NETWORK LOST **";
            forgetSessionKey();
        }
        connDown = true;
        return false;
    }
    if (networkLost) {
        jlog() << "Network restored! Attempting reconnect";
        networkLost = false;
        networkRestored = true;
        nextPing = now().addMSecs(timing.pingInterval);
        missedBeats = 0;
        reportNetworkChange();
    }
    return true;
}

void clientcomm::networkChangeNoticed()
{
    jlog() << "Network change noticed";
    const bool wasLost = networkLost;
    if (checkNetwork() && !wasLost)
        reportNetworkChange();
}

// From the event loop, so that a listener that reconnects at once does not
// run inside the heartbeat step.
void clientcomm::reportNetworkChange()
{
    QMetaObject::invokeMethod(this, &clientcomm::NetworkChanged, Qt::QueuedConnection);
}

void clientcomm::sendPing()
{
    jlog() << "Sent ping - alerts" << svar::alerted;
    svar::alerted = 0;
    writeEncrypted(LinkFramer::pongText());
    pongDeadline = now().addMSecs(timing.pongDeadline);
    pingOutstanding = true;
}

// Nothing reaches the server without a session key or an open connection.
void clientcomm::writeEncrypted(const QByteArray &plain)
{
    const QByteArray key = framer.sessionKey();
    if (key.isEmpty() || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray cipherText = BigAES::Encrypt(plain, key, framer.iv());
    if (!cipherText.isEmpty())
        socket->write(cipherText);
}
