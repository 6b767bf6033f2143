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

    // Where the guard of `name` lives: the user's own runtime folder, so two
    // users of one machine never see or remove each other's guard.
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
