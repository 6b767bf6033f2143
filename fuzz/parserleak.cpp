// Qt 5.15's JSON parser loses the first value of a key that occurs twice in
// one object when that value is an object or an array ({"p":{},"p":1}), and
// any server answer can hold such a key. Qt's libraries are built without
// frame pointers, so the fuzzers' stack traces end inside Qt, where no
// function has a name, and a suppression could only name the whole of
// QtCore, hiding every leak of the client's that passes through it.
//
// Instead, the programs of this folder are linked with the linker's --wrap
// on QJsonDocument::fromJson (fuzz/CMakeLists.txt): the client's calls come
// here, and what Qt allocates while it parses is not counted as leaked.
// Every other allocation still is.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <sanitizer/lsan_interface.h>

#define JV_FROMJSON "_ZN13QJsonDocument8fromJsonERK10QByteArrayP15QJsonParseError"

// Qt's own function, and the one the client's calls reach.
QJsonDocument qtFromJson(const QByteArray &json,
                         QJsonParseError *error) __asm__("__real_" JV_FROMJSON);
QJsonDocument parseWithoutItsLeak(const QByteArray &json,
                                  QJsonParseError *error) __asm__("__wrap_" JV_FROMJSON);

QJsonDocument parseWithoutItsLeak(const QByteArray &json, QJsonParseError *error)
{
    __lsan::ScopedDisabler parserOnly;
    return qtFromJson(json, error);
}
