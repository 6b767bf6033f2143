#pragma once
// The refresh-ticket request body: a JSON string literal whose content is
// the object {'username':'U','password':'P','customerCode':'C'} written with
// single-quoted strings. The literal is read with a JSON reader, its content
// with SingleQuotedReader; the three members, in any order and nothing else,
// make a login.
#include <QByteArray>
#include <QString>

class LoginBody
{
public:
    static LoginBody parse(const QByteArray &body);

    bool ok = false;
    QString username;
    QString password;
    QString customerCode;

    // The body with the password's text replaced, safe to record.
    QByteArray redacted() const;

private:
    QString hiddenInner; // the literal's content, the password replaced
};
