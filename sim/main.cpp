// jorvessen-sim: the organisation's servers on 127.0.0.1, for the demo and
// the client's end-to-end tests.
#include "simapp.h"
#include "simlog.h"
#include "simoptions.h"
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <unistd.h>

// The simulator keeps nothing that needs saving: a termination signal ends
// it at once, whatever its listener threads are doing.
static void endNow(int)
{
    _exit(0);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    SimOptions options;
    QString error;
    if (!options.parse(app.arguments(), &error) || options.help) {
        std::fprintf(stderr, "%s\n%s\n", error.toUtf8().constData(),
                     SimOptions::usage().toUtf8().constData());
        return options.help ? 0 : 2;
    }
    std::signal(SIGTERM, endNow);
    std::signal(SIGINT, endNow);
    std::signal(SIGPIPE, SIG_IGN);
    SimApp sim(options);
    if (!sim.start(&error)) {
        simlog::line(QStringLiteral("cannot start: %1").arg(error));
        return 1;
    }
    return app.exec();
}
