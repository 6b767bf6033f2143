#pragma once
// The simulator's own console lines (stderr). Never pass a password, ticket
// or key to it.
#include <QString>
#include <atomic>
#include <cstdio>

namespace simlog {

inline std::atomic<bool> &verboseFlag()
{
    static std::atomic<bool> flag {false};
    return flag;
}

inline void line(const QString &text)
{
    std::fprintf(stderr, "[jorvessen-sim] %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// Lines written only with --verbose (one per request or message).
inline void detail(const QString &text)
{
    if (verboseFlag())
        line(text);
}

} // namespace simlog
