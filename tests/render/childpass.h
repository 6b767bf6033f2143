#pragma once
#include <QMap>
#include <QStringList>

// The render tool draws some passes in a child process of its own, because
// what they change (the font configuration, the device pixel ratio) is
// fixed when a process makes its application object.
namespace childpass {

// Runs this program again with `arguments` and the variables of
// `environment` added to its own, its output passed through. Returns the
// child's exit status, or 1 with a line naming `pass` when it did not run
// to its end.
int run(const QString &pass, const QStringList &arguments,
        const QMap<QString, QString> &environment);

} // namespace childpass
