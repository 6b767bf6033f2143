#pragma once
// The refresh-ticket request body exactly as the client writes it: a double
// quote, {'username':'U','password':'P','customerCode':'C'}, a double quote,
// the three values inserted without any escaping. The values are found
// between the fixed separators: the user name ends at the first
// "','password':'", the customer code starts after the last
// "','customerCode':'", so a password may hold quotes of either kind.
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

    // The body with the password replaced, safe to record.
    QByteArray redacted() const;
};
