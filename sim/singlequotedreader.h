#pragma once
// Reads the inner text of the login body: a JSON object whose strings are
// written in single quotes. JSON's own rules apply: whitespace between
// tokens, no raw control characters inside a string, and the escapes of a
// backslash followed by one of " \ / b f n r t or u and four hex digits,
// with \' beside them for the single quote.
#include <QMap>
#include <QString>

class SingleQuotedReader
{
public:
    struct Field
    {
        QString value;
        int start = 0; // where the value's quoted text begins in the input
        int end = 0;   // just after its closing quote
    };

    // Reads a flat object of string members. False for anything else, and
    // for a key that appears twice.
    static bool readObject(const QString &text, QMap<QString, Field> *fields);

private:
    explicit SingleQuotedReader(const QString &input);
    bool object(QMap<QString, Field> *fields);
    bool string(Field *field);
    bool escape(QString *out);
    void skipSpace();
    bool take(QChar c);
    bool atEnd() const { return at >= text.size(); }

    const QString &text;
    int at = 0;
};
