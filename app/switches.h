#pragma once
#include <QString>
#include <QStringList>

// The single-letter switches of the command line. Values are taken from
// fixed positions of the argument list (the program path is position 0),
// and an argument at such a position is a value, never a switch.
struct Switches
{
    bool skipInstanceCheck = false; // "n"
    bool relogOnCancel = false;     // "l"
    bool ignoreAutoLogin = false;   // "a"
    bool flood = false;             // "f"
    bool floodNoPopup = false;      // "p"
    bool supervision = false;       // "t"
    QString user;                   // "f": position 2
    QString pass;                   // "f": position 3
    QString address;                // "t": position 3
    QString port;                   // "t": position 4
    QString alwaysFail;             // "t": position 5
    // Why the arguments cannot be used (a switch's values are missing);
    // empty when they can.
    QString error;

    // Parses and logs one line for each switch seen.
    static Switches parse(const QStringList &arguments);
    // The arguments as they may be written to the log: the flood password
    // shows as "****".
    static QStringList loggable(QStringList arguments);

private:
    static Switches recognise(const QStringList &arguments);
};
