/*
 * Reads a login from its doubly wrapped body and keeps a copy of the inner text without the
 * password. A failed parse returns with ok false.
 */
#include "loginbody.h"
#include "singlequotedreader.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

LoginBody LoginBody::parse(const QByteArray &body)
{
    LoginBody result;
    // One JSON value, and it must be a string.
    QJsonParseError error {};
    // The brackets make a bare string a document Qt can parse; a body of "a","b" yields two
    // elements and is refused.
    const QJsonArray wrapper = QJsonDocument::fromJson('[' + body + ']', &error).array();
    if (error.error != QJsonParseError::NoError || wrapper.size() != 1
        || !wrapper.first().isString())
        return result;
    const QString inner = wrapper.first().toString();
    QMap<QString, SingleQuotedReader::Field> fields;
    // QMap returns its keys sorted, so this list must stay alphabetical.
    if (!SingleQuotedReader::readObject(inner, &fields)
        || fields.keys() != QStringList {"customerCode", "password", "username"})
        return result;
    result.username = fields.value("username").value;
    result.password = fields.value("password").value;
    result.customerCode = fields.value("customerCode").value;
    const SingleQuotedReader::Field password = fields.value("password");
    result.hiddenInner
        = inner.left(password.start) + QStringLiteral("'<hidden>'") + inner.mid(password.end);
    result.ok = true;
    return result;
}

QByteArray LoginBody::redacted() const
{
    // An unreadable body may still contain a password, so none of it is shown.
    if (!ok)
        return QByteArray("<unparsed login body>");
    const QByteArray wrapped
        = QJsonDocument(QJsonArray {hiddenInner}).toJson(QJsonDocument::Compact);
    // Cuts the array's brackets off again.
    return wrapped.mid(1, wrapped.size() - 2);
}
