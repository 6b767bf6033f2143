#pragma once
#include <QString>
#include <QStringList>

class QIODevice;

// The single-letter switches of the command line. Values are taken from
// fixed positions of the argument list (the program path is position 0),
// and an argument at such a position is a value, never a switch.
//
// The flood password need not stand on the command line, where every local
// user can read it: a lone "-" in its place reads it from the first line of
// standard input (readPassword), and with no password argument at all it
// comes from the environment variable named by PasswordVariable, which
// parse() removes from the client's environment in any case.
struct Switches
{
    bool skipInstanceCheck = false; // "n"
    bool relogOnCancel = false;     // "l"
    bool ignoreAutoLogin = false;   // "a"
    bool flood = false;             // "f"
    bool floodNoPopup = false;      // "p"
    bool supervision = false;       // "t"
    QString user;                   // "f": position 2
    QString pass;                   // "f": position 3, standard input or the environment
    bool passFromInput = false;     // "f": position 3 is "-"; readPassword() fills `pass`
    QString address;                // "t": position 3
    QString port;                   // "t": position 4
    QString alwaysFail;             // "t": position 5
    // Why the arguments cannot be used (a switch's values are missing);
    // empty when they can.
    QString error;

    static constexpr const char *PasswordVariable = "JORVESSEN_FLOOD_PASSWORD";

    // Parses and logs one line for each switch seen.
    static Switches parse(const QStringList &arguments);
    // The flood password from the first line of `input` (its line end
    // dropped), for "-" in its place. False, with `error` set, when the
    // input holds none.
    bool readPassword(QIODevice *input);
    // The arguments as they may be written to the log: the flood password
    // shows as "****".
    static QStringList loggable(QStringList arguments);

private:
    static Switches recognise(const QStringList &arguments);
};
