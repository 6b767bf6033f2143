#pragma once
#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// The support log: every message of Qt's debug stream (jlog(), jwarn()) also
// written to a file, one entry per message, after its local time and level.
// The messages themselves never carry a secret (see core/log.h), so neither
// does the file; it tells what the user did all the same, so the folder is
// the user's alone (0700) and so is each file (0600). The file is renewed before it would grow past
// `maxBytes`: "jorvessen.log" becomes "jorvessen.log.1", the older ones move up one number and the
// oldest beyond `fileCount` files is dropped.
//
// Widget-free; the message handler may be called from any thread.
class SupportLog
{
public:
    // Opens the current file of `folder` for appending, creating the folder
    // (a folder of another user's is not used).
    explicit SupportLog(const QString &folder);
    // Hands Qt's debug stream back to the handler it had before install().
    ~SupportLog();
    SupportLog(const SupportLog &) = delete;
    SupportLog &operator=(const SupportLog &) = delete;

    // The platform's folder for the client's log: ~/Library/Logs/Jorvessen on
    // macOS; elsewhere "Jorvessen" in the XDG state folder ($XDG_STATE_HOME
    // when it is an absolute path, else ~/.local/state).
    static QString defaultFolder();
    static QString fileName() { return QStringLiteral("jorvessen.log"); }

    QString filePath() const;
    bool isOpen() const { return file.isOpen(); }
    // Becomes Qt's message handler (one log at a time). Every message still
    // goes on to the handler before it, so what reaches stderr does not
    // change. When the file could not be opened, says so once on the debug
    // stream and writes nothing.
    void install();
    // Appends one entry.
    void write(QtMsgType type, const QString &message);

    // Limits, shortened by tests.
    qint64 maxBytes = 1024 * 1024;
    int fileCount = 5;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    static QByteArray entry(QtMsgType type, const QString &message);
    QByteArray bounded(QByteArray line) const;
    bool open(QIODevice::OpenMode mode);
    void rotate();
    QString numbered(int n) const;

    QString folder;
    QFile file;
    QMutex mutex;
    QtMessageHandler previous = nullptr;
    bool installed = false;
};
