// Checks the fuzz targets' leak detection as they are linked: Qt's JSON
// parser leak (fuzz/parserleak.cpp) is not reported, and a leak of the
// client's own that passes through QtCore still is. Exits 0 when both hold.
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstdio>
#include <sanitizer/lsan_interface.h>

namespace {

constexpr quintptr Hidden = 0x5a5a5a5a5a5a5a5a; // a pointer kept this way is no reference

// Makes a text whose data QtCore allocates, takes the data out of it and
// keeps its address where the leak check sees no pointer.
Q_NEVER_INLINE quintptr loseTextData()
{
    QString text(64, QLatin1Char('x'));
    QString::DataPtr &data = text.data_ptr();
    const quintptr kept = reinterpret_cast<quintptr>(data) ^ Hidden;
    data = QString::Data::sharedNull();
    return kept;
}

Q_NEVER_INLINE void freeTextData(quintptr kept)
{
    QString text;
    text.data_ptr() = reinterpret_cast<QString::Data *>(kept ^ Hidden);
}

} // namespace

int main()
{
    const QJsonDocument duplicate = QJsonDocument::fromJson(R"({"p":{"q":[1,2]},"p":1})");
    if (__lsan_do_recoverable_leak_check() != 0) {
        std::fprintf(stderr, "leakcheck: the JSON parser's own leak was reported\n");
        return 1;
    }
    // The data of a text that QtCore allocated, its last pointer lost.
    const quintptr lost = loseTextData();
    std::fprintf(stderr, "leakcheck: a leak report is expected next\n");
    const bool reported = __lsan_do_recoverable_leak_check() != 0;
    freeTextData(lost); // nothing is left over at the exit
    if (!reported) {
        std::fprintf(stderr, "leakcheck: a leak through QtCore was not reported\n");
        return 1;
    }
    std::fprintf(stderr, "leakcheck: passed (%d members read)\n", int(duplicate.object().size()));
    return 0;
}
