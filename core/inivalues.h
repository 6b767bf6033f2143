#pragma once
// The values of an INI settings file as the settings layer (QSettings' INI
// format) cuts and unescapes them, before it turns each text into a value.
// The layer reads a text "@Variant(...)" or "@DateTime(...)" as a value in
// binary form and decodes it without limits: a corrupt or crafted one ends
// the process. Such texts are found here first, from the file's bytes.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace inivalues {

struct Entry
{
    QString key;       // as written in the file, before its escapes are read
    QStringList texts; // the value's text, or the texts of a list's elements
};

// Every "key=value" line of every section, in file order.
QList<Entry> entries(const QByteArray &contents);
// True for a text the settings layer would decode from binary form.
bool isBinary(const QString &text);
// The key of the first value in binary form; false when there is none.
bool findBinaryValue(const QByteArray &contents, QString *key);

} // namespace inivalues
