/*
 * Escapes bytes into a JSON string literal; wrap puts a whole compact document through it, so
 * {"a":1} becomes "{\"a\":1}".
 */
#include "jsonliteral.h"
#include <cstdio>

namespace jsonliteral {

QByteArray quote(const QByteArray &utf8)
{
    QByteArray out;
    // Room for a quarter more in escapes plus the two quotes; a longer result just grows.
    out.reserve(utf8.size() + utf8.size() / 4 + 2);
    out.append('"');
    for (const char c : utf8) {
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': out.append("\\/"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
            // Without the cast, UTF-8 bytes from 0x80 up could be negative where char is signed
            // and be escaped as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
                out.append(escaped);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
    return out;
}

QByteArray wrap(const QJsonDocument &doc)
{
    return quote(doc.toJson(QJsonDocument::Compact));
}

} // namespace jsonliteral
