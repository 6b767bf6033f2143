/*
 * Starts the running executable a second time and blocks in a local event loop until that child
 * ends, then turns the way it ended into a single status for the caller. A child that never starts
 * emits no finished(), which is why errorOccurred is connected as well.
 */
#include "childpass.h"
#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTextStream>

namespace childpass {

int run(const QString &pass, const QStringList &arguments,
        const QMap<QString, QString> &environment)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&child, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    bool started = true;
    QObject::connect(&child, &QProcess::errorOccurred, &loop,
                     [&loop, &started](QProcess::ProcessError error) {
                         // A crash is reported here too, but finished() follows it, so only a
                         // failed start is acted on.
                         if (error == QProcess::FailedToStart) {
                             started = false;
                             loop.quit();
                         }
                     });
    child.start(QApplication::applicationFilePath(), arguments);
    loop.exec();
    // exitCode() is meaningful only after a normal exit.
    if (!started || child.exitStatus() != QProcess::NormalExit) {
        QTextStream(stdout) << "FAILED the " << pass << " did not run to its end\n";
        return 1;
    }
    return child.exitCode();
}

} // namespace childpass
