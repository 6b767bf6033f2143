#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// The update's command runner: external tools run without a shell.

// Splits a command line into program and arguments at white space; double
// quotes group an argument (and are dropped), an unclosed quote runs to the
// end of the line. There are no escapes.
QStringList splitCommandLine(const QString &command);

// Runs the command line and returns everything it wrote to its standard
// output. The event loop keeps running meanwhile. A program that cannot be
// started gives empty output at once; one still running after `timeoutMs`
// is killed, and what it wrote until then is returned.
QByteArray runSystemCommand(const QString &command, int timeoutMs);
