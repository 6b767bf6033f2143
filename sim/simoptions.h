#pragma once
// The command line:
//   jorvessen-sim [--config FILE] [--port-file FILE] [--ports 0]
//                 [--state-dir DIR] [--jclh-key KEY] [--jclh-iv IV] [--verbose]
#include <QString>
#include <QStringList>

struct SimOptions
{
    QString configFile; // empty: the built-in demo organisation
    QString portFile;
    bool ephemeralPorts = false;
    QString stateDir; // empty: $XDG_STATE_HOME/jorvessen-sim or ~/.local/state/jorvessen-sim
    QString jclhKey;  // empty: data file, then the state folder's random one
    QString jclhIv;
    bool verbose = false;
    bool help = false;

    // False with a reason for an unknown or incomplete argument.
    bool parse(const QStringList &args, QString *error);
    static QString usage();
    QString resolvedStateDir() const;
};
