/*
 * Turns the argument list into option fields and works out where state is kept. Flags are handled
 * first; every other known option takes the next argument as its value. Parsing stops at the first
 * bad argument, and fields set before it keep their values.
 */
#include "simoptions.h"
#include <QDir>

bool SimOptions::parse(const QStringList &args, QString *error)
{
    // Index 0 is the program's name.
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == "--verbose") {
            verbose = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after this, so a bad argument later in the line still makes parse()
            // return false.
            help = true;
            continue;
        }
        const QStringList valued
            = {"--config", "--port-file", "--ports", "--state-dir", "--jclh-key", "--jclh-iv"};
        if (!valued.contains(arg)) {
            *error = QStringLiteral("unknown argument %1").arg(arg);
            return false;
        }
        if (i + 1 >= args.size()) {
            *error = QStringLiteral("%1 needs a value").arg(arg);
            return false;
        }
        // Moves past the value, which is taken as it stands, even if it begins with dashes.
        const QString value = args[++i];
        // Only --ports is left after the named cases, so the last two branches check its value.
        if (arg == "--config")
            configFile = value;
        else if (arg == "--port-file")
            portFile = value;
        else if (arg == "--state-dir")
            stateDir = value;
        else if (arg == "--jclh-key")
            jclhKey = value;
        else if (arg == "--jclh-iv")
            jclhIv = value;
        else if (value == "0")
            ephemeralPorts = true;
        else {
            *error = QStringLiteral("--ports takes only 0 (every listener on an ephemeral port)");
            return false;
        }
    }
    return true;
}

QString SimOptions::usage()
{
    return QStringLiteral(
        "usage: jorvessen-sim [--config FILE] [--port-file FILE] [--ports 0] [--state-dir DIR]\n"
        "                     [--jclh-key KEY] [--jclh-iv IV] [--verbose]");
}

QString SimOptions::resolvedStateDir() const
{
    if (!stateDir.isEmpty())
        return stateDir;
    // A variable set to nothing is treated like an unset one.
    const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
    const QString base = xdg.isEmpty() ? QDir::homePath() + "/.local/state" : xdg;
    return base + "/jorvessen-sim";
}
