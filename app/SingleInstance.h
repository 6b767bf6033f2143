#pragma once
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QStringList>

// Makes sure only one client runs per user session: a local socket server
// with a fixed name. A second process hands its arguments over and ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);

    // True when a running instance was found and the arguments were sent.
    bool hasPrevious(QString name, QStringList arguments);
    // Makes this process the running instance.
    void listen(QString name);

    // Where the guard of `name` lives: the user's runtime folder, or, when
    // that is missing, open to others or a stand-in in the shared temporary
    // folder, a private folder ("run") in the client's settings directory;
    // never a folder other users share, where another user could answer a
    // starting client, read its arguments and make it exit. Empty when no
    // such folder can be had: the client then runs without a guard.
    static QString serverPath(const QString &name);

    int waitMs = DefaultWaitMs;
    static constexpr int DefaultWaitMs = 30000;

signals:
    void newInstance();

public slots:
    void newConnection();
    void readyRead();

private:
    QLocalSocket *incoming = nullptr;
    QLocalServer server;
};
