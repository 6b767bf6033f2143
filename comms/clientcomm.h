#pragma once
// The encrypted, long-lived link to the client-handler server: one TCP
// connection on which the server first hands over a session key, after which
// every message both ways is AES-256-CBC ciphertext. The link registers,
// sends and answers JSON signals, watches the connection with a heartbeat
// (runConnTest, driven from outside every 2500 ms) and reports failures
// through its signals. GUI thread only; every wait is a nested event loop.
#include "comms/linkframer.h"
#include "core/alert_info.h"
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class NetworkWatch;
class QTcpSocket;
class QTimer;
class SignalEnvelope;

class clientcomm : public QObject
{
    Q_OBJECT
public:
    // Every wait and interval of the link, in milliseconds; tests shorten them.
    struct Timings
    {
        int connectWait = 1000;      // AttemptConnect's wait for the connection
        int firstPing = 60000;       // from the connection opening to the first ping
        int pingInterval = 15000;    // from a pong (or a missed beat) to the next ping
        int pongDeadline = 5000;     // from a ping to its answer being overdue
        int dataTimeout = 10000;     // the data timer: the rest of an announced or key message
        int decryptPause = 125;      // before a message not known to be whole is decrypted
        int forceLogoutPause = 2000; // before a "forceLogoutDone" is acted on
    };

    // `address` is the host, a colon and the decimal port.
    clientcomm(QObject *parent, QString address);

    Timings timings() const { return timing; }
    void setTimings(const Timings &timings);
    // How the network is checked (the default looks for an interface that is
    // up, not loopback and has an address); tests simulate loss and return.
    void setNetworkCheck(std::function<bool()> check);

    QString hostName() const { return host; }
    int portNumber() const { return port; }
    bool hasValidAddress() const { return addressValid; }
    bool isKeyAccepted() const { return keyAccepted; }
    bool isNetworkRestored() const { return networkRestored; }
    bool isPingOutstanding() const { return pingOutstanding; }
    int missedBeatCount() const { return missedBeats; }
    int expectedSize() const { return framer.expectedSize(); }

public slots:
    // Connects within Timings::connectWait; false for a bad address, a
    // refused connection, a wait that runs out or the link deleted by a
    // handler inside the wait (nothing of it is touched afterwards). The key
    // hand-over follows: keyResult is raised from the event loop after this
    // has returned, never inside it, so a caller can start waiting for it
    // afterwards.
    bool AttemptConnect();
    // Closes the connection and forgets the session key.
    void Disconnect();
    bool isConnectedToServer();
    // One heartbeat step (network check, ping, missed-beat rule); ends with Pulse.
    void runConnTest();
    // One signal to the server; without DontExpectReply the busy indicator is raised.
    void sendJson(QString signalType, QJsonObject payload, bool DontExpectReply);
    void sendJson(QString signalType, QJsonObject payload);

signals:
    void ConnOpen();
    void ConnGeneralFail(QString code);
    void ConnGeneralFailN();
    void LoginSuccess();
    void Pulse();
    void incomingAlert(alert_info info, bool mini);
    void UserPassError();
    void ForceReconnect();
    void ForceLogout();
    void ForceLogoutDone(QString result);
    void setLoadIcon(bool state);
    void clearError();
    void res_login(int result);
    void keyResult(int result);
    // The network came back after a loss, or changed while usable (a notice
    // of the platform's network watch); raised from the event loop, after
    // the step that saw it. Whoever runs the reconnect cycle may try at once.
    void NetworkChanged();

private slots:
    void Connected();
    void Error();
    void IncomingData();
    bool isConnectedToNetwork();
    void DataTimeout();
    void badSignal();
    void ConnFail(QString reason);
    void parseSignal(QJsonObject obj);
    // The network watch saw the interfaces change: the network check runs at once.
    void networkChangeNoticed();

private:
    void parseAddress(const QString &address);
    // The network part of the heartbeat; false while no network is usable.
    bool checkNetwork();
    void reportNetworkChange();
    void scheduleDrain();
    void drainEvents();
    void handleEvent(const LinkFramer::Event &event);
    void handleSessionKey(const QByteArray &key);
    void handleMessage(const LinkFramer::Event &message);
    void sendPing();
    void writeEncrypted(const QByteArray &plain);
    void forgetSessionKey();

    void onAlert(const SignalEnvelope &envelope);
    void onConnectAccepted(const SignalEnvelope &envelope);
    void onAlreadyLoggedIn(const SignalEnvelope &envelope);
    void onForceLogoutDone(const SignalEnvelope &envelope);

    QString host;
    int port = 0;
    QTcpSocket *socket;
    QTimer *dataTimer;
    NetworkWatch *networkWatch;
    QDateTime nextPing;
    QDateTime pongDeadline;
    bool pingOutstanding = false;
    int missedBeats = 0;
    int maxMissedBeats = 2;
    LinkFramer framer; // receive buffer, expectedSize, bootstrap key, IV, session key
    bool connDown = false;
    bool networkLost = false;
    bool socketError = false;
    bool networkRestored = false;
    bool keyAccepted = false;

    Timings timing;
    std::function<bool()> networkCheck;
    bool addressValid = false;
    bool connecting = false; // inside AttemptConnect: reads wait until it returns
    bool pausing = false;    // a message waits out the pause before its decryption
    QList<LinkFramer::Event> pending;
};
