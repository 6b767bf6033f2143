#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// The update's command runner: external tools run without a shell.

// Splits a command line into program and arguments at white space; double
// quotes group an argument (and are dropped), an unclosed quote runs to the
// end of the line. There are no escapes.
QStringList splitCommandLine(const QString &command);

// What a command did.
struct CommandResult
{
    QByteArray output; // standard output
    QByteArray errors; // standard error
    // Started, and ended by itself with exit status 0.
    bool succeeded = false;
};

// Runs the command line; the event loop keeps running meanwhile. A program
// that cannot be started fails at once; one still running after
// `timeoutMs` is killed and fails with what it wrote until then.
CommandResult runCommand(const QString &command, int timeoutMs);

// Runs the command line and returns everything it wrote to its standard
// output (see runCommand).
QByteArray runSystemCommand(const QString &command, int timeoutMs);
