#pragma once
// The web API's answer form: every result is a JSON document serialised into
// a JSON string literal; a ticket is a quoted string.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace jsonliteral {

// The text as a JSON string literal; "/" is written as "\/" like the
// organisation's servers do.
QByteArray quote(const QByteArray &utf8);
// The compact document inside a JSON string literal.
QByteArray wrap(const QJsonDocument &doc);
inline QByteArray wrap(const QJsonArray &array)
{
    return wrap(QJsonDocument(array));
}
inline QByteArray wrap(const QJsonObject &object)
{
    return wrap(QJsonDocument(object));
}

} // namespace jsonliteral
