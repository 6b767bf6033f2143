#pragma once
// What the plain timing programs make of the arguments that scripts/bench.sh
// passes to every program: Google Benchmark's options are not theirs, except
// that a --benchmark_filter the program's name does not match skips it, and
// options of other programs are passed over.
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace benchargs {

inline bool isBenchmarkOption(const QString &argument)
{
    return argument.startsWith(QLatin1String("--benchmark_"));
}

// The arguments without Google Benchmark's options.
inline QStringList ownArguments(QStringList arguments)
{
    arguments.erase(std::remove_if(arguments.begin(), arguments.end(), isBenchmarkOption),
                    arguments.end());
    return arguments;
}

// True when a --benchmark_filter is given that `name` does not match (a
// filter starting with "-" matches what its rest does not).
inline bool filteredOut(const QStringList &arguments, const QString &name)
{
    const QString option = QStringLiteral("--benchmark_filter=");
    for (const QString &argument : arguments) {
        if (!argument.startsWith(option))
            continue;
        QString filter = argument.mid(option.size());
        const bool negative = filter.startsWith(QLatin1Char('-'));
        if (negative)
            filter.remove(0, 1);
        if (filter.isEmpty() || filter == QLatin1String("all"))
            return negative;
        return QRegularExpression(filter).match(name).hasMatch() == negative;
    }
    return false;
}

// The number given as --NAME N or --NAME=N; without it the environment's
// JV_NAME (in capitals, "-" as "_"), which is how a run through
// scripts/bench.sh sets it; else `fallback`.
inline int option(const QStringList &arguments, const QString &name, int fallback)
{
    const QString flag = QStringLiteral("--") + name;
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == flag && i + 1 < arguments.size())
            return arguments.at(i + 1).toInt();
        if (arguments.at(i).startsWith(flag + QLatin1Char('=')))
            return arguments.at(i).mid(flag.size() + 1).toInt();
    }
    const QByteArray variable
        = "JV_" + name.toUpper().replace(QLatin1Char('-'), QLatin1Char('_')).toLatin1();
    return qEnvironmentVariableIsSet(variable.constData())
               ? qEnvironmentVariableIntValue(variable.constData())
               : fallback;
}

} // namespace benchargs
