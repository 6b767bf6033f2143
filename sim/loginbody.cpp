#include "loginbody.h"

static const QByteArray head("{'username':'");
static const QByteArray passwordSep("','password':'");
static const QByteArray codeSep("','customerCode':'");
static const QByteArray tail("'}");

LoginBody LoginBody::parse(const QByteArray &body)
{
    LoginBody result;
    QByteArray text = body.trimmed();
    if (text.size() >= 2 && text.startsWith('"') && text.endsWith('"'))
        text = text.mid(1, text.size() - 2);
    if (!text.startsWith(head) || !text.endsWith(tail))
        return result;
    const QByteArray inner = text.mid(head.size(), text.size() - head.size() - tail.size());
    const int passAt = inner.indexOf(passwordSep);
    const int codeAt = inner.lastIndexOf(codeSep);
    if (passAt < 0 || codeAt < passAt + passwordSep.size())
        return result;
    result.username = QString::fromUtf8(inner.left(passAt));
    const int passStart = passAt + passwordSep.size();
    result.password = QString::fromUtf8(inner.mid(passStart, codeAt - passStart));
    result.customerCode = QString::fromUtf8(inner.mid(codeAt + codeSep.size()));
    result.ok = true;
    return result;
}

QByteArray LoginBody::redacted() const
{
    if (!ok)
        return QByteArray("<unparsed login body>");
    return "\"" + head + username.toUtf8() + passwordSep + "<hidden>" + codeSep
           + customerCode.toUtf8() + tail + "\"";
}
