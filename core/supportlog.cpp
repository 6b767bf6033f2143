#include "core/supportlog.h"
#include "core/log.h"
#include "core/privatepath.h"
#include <QDateTime>
#include <QDir>

namespace {

// The one installed log and the handler it passes every message on to.
SupportLog *active = nullptr;
QtMessageHandler chained = nullptr;
// Set while this thread writes an entry: a message raised by the writing
// itself goes on to the previous handler only.
thread_local bool writing = false;

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
    }
    return "debug";
}

} // namespace

SupportLog::SupportLog(const QString &folder)
    : folder(folder)
{
    file.setFileName(filePath());
    if (privatepath::ensureFolder(folder))
        open(QIODevice::Append);
}

SupportLog::~SupportLog()
{
    if (!installed)
        return;
    qInstallMessageHandler(chained);
    active = nullptr;
    chained = nullptr;
}

QString SupportLog::defaultFolder()
{
#ifdef Q_OS_MACOS
    return QDir::homePath() + QStringLiteral("/Library/Logs/Jorvessen");
#else
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Jorvessen");
#endif
}

QString SupportLog::filePath() const
{
    return folder + QLatin1Char('/') + fileName();
}

void SupportLog::install()
{
    active = this;
    installed = true;
    chained = qInstallMessageHandler(handler);
    if (!file.isOpen())
        jwarn() << "Support log unavailable:" << filePath() << file.errorString();
}

void SupportLog::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (active && !writing) {
        writing = true;
        active->write(type, message);
        writing = false;
    }
    if (chained)
        chained(type, context, message);
}

void SupportLog::write(QtMsgType type, const QString &message)
{
    const QByteArray line = bounded(entry(type, message));
    QMutexLocker lock(&mutex);
    if (!file.isOpen())
        return;
    const qint64 size = file.size();
    if (size > 0 && size + line.size() > maxBytes)
        rotate();
    if (file.isOpen())
        file.write(line);
}

QByteArray SupportLog::entry(QtMsgType type, const QString &message)
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs).toUtf8() + ' '
           + levelName(type) + ' ' + message.toUtf8() + '\n';
}

// An entry longer than a whole file is cut to fit one, at a character's
// boundary, so no message can make a file grow past the limit.
QByteArray SupportLog::bounded(QByteArray line) const
{
    if (line.size() <= maxBytes)
        return line;
    int cut = int(qMax<qint64>(maxBytes - 1, 0));
    while (cut > 0 && (uchar(line.at(cut)) & 0xC0) == 0x80)
        --cut;
    line.truncate(cut);
    return line + '\n';
}

bool SupportLog::open(QIODevice::OpenMode mode)
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | mode))
        return false;
    privatepath::narrowFile(file.fileName());
    return true;
}

// Moves every file up one number, dropping the oldest, and starts an empty
// current file. Where a file cannot be moved, the current one is emptied
// all the same, so the files stay within their limits.
void SupportLog::rotate()
{
    file.close();
    for (int n = fileCount - 1; n >= 1; --n) {
        QFile::remove(numbered(n));
        QFile::rename(numbered(n - 1), numbered(n));
    }
    open(QIODevice::Truncate);
}

QString SupportLog::numbered(int n) const
{
    return n == 0 ? filePath() : filePath() + QLatin1Char('.') + QString::number(n);
}
