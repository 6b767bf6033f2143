/*
 * Splits a command line into words, runs the first as a program with the rest as its arguments,
 * and collects both output streams and a verdict. The wait is a nested event loop, so slots can
 * run, and even delete the calling object, before runCommand() returns. A process that outlasts
 * its time is killed and waited for once more before its output is read.
 */
#include "update/systemcommand.h"
#include "core/log.h"
#include "core/waiter.h"
#include <QProcess>

// After a kill, how long the process may take to go.
static constexpr int KillGraceMs = 1000;

QStringList splitCommandLine(const QString &command)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (const QChar c : command) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            // A quote starts a word even if nothing follows, so "" gives an empty argument; a"b
            // c"d gives the single word ab cd.
            inWord = true;
        } else if (c.isSpace() && !quoted) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.append(word);
    return words;
}

// Runs the event loop until the process has ended or could not start.
static bool waitForEnd(QProcess &process, int timeoutMs)
{
    // The start can already have failed inside start(); no signal would then come to end the wait.
    if (process.state() == QProcess::NotRunning)
        return true;
    waiter::Wait wait;
    wait.on(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    wait.on(&process, &QProcess::errorOccurred);
    return wait.run(timeoutMs);
}

CommandResult runCommand(const QString &command, int timeoutMs)
{
    jlog() << command;
    CommandResult result;
    QStringList words = splitCommandLine(command);
    if (words.isEmpty())
        return result;
    QProcess process;
    process.start(words.takeFirst(), words, QIODevice::ReadOnly);
    bool timedOut = false;
    if (!waitForEnd(process, timeoutMs)) {
        jwarn() << "Command did not finish within" << timeoutMs << "ms";
        timedOut = true;
        process.kill();
        waitForEnd(process, KillGraceMs);
    }
    if (process.error() == QProcess::FailedToStart)
        jwarn() << "Command could not be started" << process.program();
    result.errors = process.readAllStandardError();
    const QByteArray errors = result.errors.trimmed();
    if (!errors.isEmpty())
        jwarn() << "Command error output" << QString::fromLocal8Bit(errors);
    result.output = process.readAllStandardOutput();
    // A process that never started still shows NormalExit and exit code 0, and one that ends just
    // before kill() may show them too, so both cases are ruled out separately.
    result.succeeded = !timedOut && process.error() != QProcess::FailedToStart
                       && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!result.succeeded && !timedOut && process.error() != QProcess::FailedToStart)
        jwarn() << "Command failed with exit status" << process.exitCode();
    return result;
}

QByteArray runSystemCommand(const QString &command, int timeoutMs)
{
    return runCommand(command, timeoutMs).output;
}
