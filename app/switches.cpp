/*
 * Turns the argument list into a Switches value in two passes. recognise() finds which letters are
 * switches and not values, then parse() fetches the values from their fixed positions and sets
 * error when some are missing. A password given as "-" stays empty until the caller runs
 * readPassword(). loggable() reuses recognise(), so masking and parsing agree on what counts as a
 * flood start.
 */
#include "app/switches.h"
#include "core/log.h"
#include <QIODevice>
#include <QSet>

namespace {

// The counts include the program path, so a count of 4 means that position 3 exists.
constexpr int FloodArgCount = 4;       // program, "f", user name, password
constexpr int FloodUserArgCount = 3;   // program, "f", user name: the password from the environment
constexpr int SupervisionArgCount = 6; // program, "n", "t", address, port, flag
constexpr int FloodPasswordAt = 3;
const QSet<int> floodValues {2, 3};
const QSet<int> supervisionValues {3, 4, 5};
const QString FromInput = QStringLiteral("-");
// In bytes; a longer line is cut here and the rest stays unread.
constexpr qint64 PasswordLineMax = 4096;

// True when letter stands at a position not in excluded; the match is exact and case-sensitive.
bool seenOutside(const QStringList &args, const QString &letter, const QSet<int> &excluded)
{
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == letter && !excluded.contains(i))
            return true;
    }
    return false;
}

} // namespace

// Which switches the arguments hold, without reading their values.
Switches Switches::recognise(const QStringList &args)
{
    Switches s;
    if (args.size() <= 1)
        return s;

    // "t" at a position that holds the flood user name or password is a
    // value; "f" at a position that holds a supervision value likewise.
    const bool floodCandidate = seenOutside(args, QStringLiteral("f"), supervisionValues);
    // Each of the two switches can hide in the other's values, so the order matters. With program,
    // "f", "t", "t" the candidate is true, positions 2 and 3 are ruled out and supervision stays
    // false. With program, "n", "t", "f", "80", "0" the "f" at 3 is no candidate, so "t" at 2
    // counts and flood stays false.
    s.supervision
        = seenOutside(args, QStringLiteral("t"), floodCandidate ? floodValues : QSet<int>());
    s.flood
        = seenOutside(args, QStringLiteral("f"), s.supervision ? supervisionValues : QSet<int>());

    // The remaining letters are looked for outside the values of both modes: in program, "f",
    // "ann", "l" the "l" is the password and does not set relogOnCancel.
    QSet<int> values;
    if (s.flood)
        values += floodValues;
    if (s.supervision)
        values += supervisionValues;
    s.skipInstanceCheck = seenOutside(args, QStringLiteral("n"), values);
    s.relogOnCancel = seenOutside(args, QStringLiteral("l"), values);
    s.ignoreAutoLogin = seenOutside(args, QStringLiteral("a"), values);
    s.floodNoPopup = seenOutside(args, QStringLiteral("p"), values);
    return s;
}

Switches Switches::parse(const QStringList &args)
{
    Switches s = recognise(args);
    // Nothing the client starts (a relaunch, the update's script) inherits it.
    const QString fromEnvironment = qEnvironmentVariable(PasswordVariable);
    qunsetenv(PasswordVariable);
    if (s.skipInstanceCheck)
        jlog() << "Instance detection overrided!";
    if (s.relogOnCancel)
        jlog() << "Cancel button causes relog";
    if (s.ignoreAutoLogin)
        jlog() << "Ignoring auto login";
    if (s.flood) {
        jlog() << "Flood mode enabled";
        // A password argument takes precedence: the environment is consulted only when exactly
        // three arguments are present.
        if (args.size() >= FloodArgCount) {
            s.user = args.at(2);
            // Here pass is left empty, so the "-" itself is never taken for the password.
            s.passFromInput = args.at(3) == FromInput;
            if (!s.passFromInput)
                s.pass = args.at(3);
        } else if (args.size() == FloodUserArgCount && !fromEnvironment.isEmpty()) {
            jlog() << "Flood password taken from the environment";
            s.user = args.at(2);
            s.pass = fromEnvironment;
        } else {
            s.error = QStringLiteral("Flood mode needs a user name and a password at positions 2 "
                                     "and 3 (or \"-\", or the password in %1)")
                          .arg(QLatin1String(PasswordVariable));
        }
    }
    if (s.supervision) {
        jlog() << "Server Supervision Test";
        // The last value stands at position 5, so six entries are needed. An error set here
        // replaces one from flood mode.
        if (args.size() < SupervisionArgCount) {
            s.error = QStringLiteral(
                "Supervision test needs an address, a port and a flag at positions 3 to 5");
        } else {
            s.address = args.at(3);
            s.port = args.at(4);
            s.alwaysFail = args.at(5);
        }
    }
    return s;
}

bool Switches::readPassword(QIODevice *input)
{
    QByteArray line = input->readLine(PasswordLineMax);
    // Drops every trailing line-end character, so "pw" followed by a carriage return and a newline
    // becomes "pw"; spaces are kept.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    pass = QString::fromUtf8(line);
    if (!pass.isEmpty()) {
        jlog() << "Flood password taken from standard input";
        return true;
    }
    // Reached for an empty first line as well as for closed input; startup::run() then refuses to
    // start.
    error = QStringLiteral("Flood mode was told to read the password from standard input, and "
                           "there was none");
    return false;
}

QStringList Switches::loggable(QStringList args)
{
    // Works on its own copy, so the caller's list keeps the password. A list of three has no
    // position 3 and comes back unchanged.
    if (recognise(args).flood && args.size() > FloodPasswordAt)
        args[FloodPasswordAt] = QStringLiteral("****");
    return args;
}
