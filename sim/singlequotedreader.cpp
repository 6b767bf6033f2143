/*
 * Parses a flat object of quoted strings in one forward pass and keeps each value with its place
 * in the input. The object reader asks for punctuation through `take` and for keys and values
 * through `string`, which hands each backslash to `escape`. They share the index `at`, which
 * nothing moves back, so a failed string or escape ends the whole read.
 */
#include "singlequotedreader.h"

SingleQuotedReader::SingleQuotedReader(const QString &input)
    : text(input)
{
}

bool SingleQuotedReader::readObject(const QString &text, QMap<QString, Field> *fields)
{
    // The reader holds a reference to `text`, not a copy, so it must not outlive the caller's
    // string.
    SingleQuotedReader reader(text);
    fields->clear();
    if (!reader.object(fields))
        return false;
    reader.skipSpace();
    // Anything but whitespace after the closing brace fails the read. On failure `fields` may
    // still hold the members read before it.
    return reader.atEnd();
}

void SingleQuotedReader::skipSpace()
{
    while (!atEnd()) {
        const QChar c = text.at(at);
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return;
        ++at;
    }
}

bool SingleQuotedReader::take(QChar c)
{
    skipSpace();
    // A mismatch consumes only whitespace, so a caller can probe for one character and then try
    // another.
    if (atEnd() || text.at(at) != c)
        return false;
    ++at;
    return true;
}

// { "key" : "value" , ... } with either quote; an empty object is allowed.
bool SingleQuotedReader::object(QMap<QString, Field> *fields)
{
    if (!take('{'))
        return false;
    if (take('}'))
        return true;
    do {
        Field key;
        Field value;
        if (!string(&key) || !take(':') || !string(&value) || fields->contains(key.value))
            return false;
        fields->insert(key.value, value);
    } while (take(','));
    return take('}');
}

bool SingleQuotedReader::string(Field *field)
{
    skipSpace();
    if (atEnd() || (text.at(at) != '\'' && text.at(at) != '"'))
        return false;
    const QChar quote = text.at(at);
    // Offsets include the quotes: in {'a':'b'} the value gets start 5 and end 8.
    field->start = at++;
    field->value.clear();
    while (!atEnd()) {
        const QChar c = text.at(at++);
        // Only the quote that opened the string closes it; the other kind is an ordinary
        // character.
        if (c == quote) {
            field->end = at;
            return true;
        }
        if (c.unicode() < 0x20)
            return false;
        if (c != '\\')
            field->value.append(c);
        else if (!escape(&field->value))
            return false;
    }
    return false;
}

// The character after a backslash, and the four hex digits of \u.
bool SingleQuotedReader::escape(QString *out)
{
    if (atEnd())
        return false;
    const QChar c = text.at(at++);
    switch (c.unicode()) {
    case '\'':
    case '"':
    case '\\':
    case '/': out->append(c); return true;
    case 'b': out->append('\b'); return true;
    case 'f': out->append('\f'); return true;
    case 'n': out->append('\n'); return true;
    case 'r': out->append('\r'); return true;
    case 't': out->append('\t'); return true;
    case 'u': break;
    default: return false;
    }
    const QString digits = text.mid(at, 4);
    // Near the end of the input mid() returns fewer than four characters.
    if (digits.size() != 4)
        return false;
    for (const QChar d : digits) {
        const bool hex = (d >= '0' && d <= '9') || (d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F');
        if (!hex)
            return false;
    }
    at += 4;
    // Four checked hex digits are at most FFFF, so the conversion always fits and needs no ok
    // flag.
    out->append(QChar(digits.toUShort(nullptr, 16))); // a surrogate pair comes as two
    return true;
}
