/*
 * Parses INI bytes into keys and decoded value texts, so that a value in binary form can be found
 * before QSettings opens the file. nextLine cuts the bytes into logical lines, entries splits each
 * at its first "=", valueTexts decodes the right-hand side, and findBinaryValue tests each
 * resulting text. The callers let QSettings read a file on the strength of this answer, so lines,
 * quotes, escapes and lists have to be understood here as QSettings understands them.
 */
#include "core/inivalues.h"

namespace inivalues {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isLineSpace(char c)
{
    return isBlank(c) || c == '\n' || c == '\r';
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return uint(c - '0');
    // Setting bit 0x20 turns an upper-case letter into lower case, so "A" and "a" both give 10.
    // The caller has to check that the character is a digit of its base.
    return uint((c | 0x20) - 'a' + 10);
}

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// The character a one-letter escape stands for; 0 when it is none.
char simpleEscape(char c)
{
    switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\': return c;
    default: return 0;
    }
}

struct Line
{
    int start = 0;
    int length = 0;
    int equals = -1; // the first "=" outside quotes
};

// The next line from `pos`: blanks and line breaks before it skipped, a
// line starting with ";" a comment, a line break inside quotes or after a
// backslash part of the line. False when no line is left.
bool nextLine(const QByteArray &data, int *pos, Line *line)
{
    const int size = data.size();
    bool quoted = false;
    line->equals = -1;
    int start = *pos;
    while (start < size && isLineSpace(data.at(start)))
        ++start;
    int i = start;
    while (i < size) {
        const char c = data.at(i++);
        if (c == '=') {
            // Later signs belong to the value: "a=b=c" has the key "a" and the value "b=c".
            if (!quoted && line->equals == -1)
                line->equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            // The line is still empty, as after a skipped comment, so its start moves past the
            // break instead of ending it.
            if (i == start + 1) {
                ++start;
            } else if (!quoted) {
                --i;
                break;
            }
        } else if (c == '\\') {
            // The character after a backslash is consumed unseen, so an escaped quote does not
            // toggle the quoted state. A two-character line break counts as one.
            if (i < size) {
                const char next = data.at(i++);
                if (i < size) {
                    const char after = data.at(i);
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                start = i;
            } else if (!quoted) {
                // An unquoted ";" ends the line and is left for the next call, which finds it at
                // the start and skips it as a comment: "a=1;b" yields just "a=1".
                --i;
                break;
            }
        }
    }
    *pos = i;
    line->start = start;
    line->length = i - start;
    return line->length > 0;
}

// Removes trailing blanks but never goes below the limit, which protects blanks that came from an
// escape: an "a", an escaped tab and a plain space lose only the space.
void chopBlanks(QString *text, int limit)
{
    int n = text->size();
    while (n > limit
           && (text->at(n - 1) == QLatin1Char(' ') || text->at(n - 1) == QLatin1Char('\t')))
        --n;
    text->truncate(n);
}

// The value between `from` and `to`: quotes, escapes (one letter, hex,
// octal, line continuations), blanks around elements, and commas outside
// quotes that make it a list.
QStringList valueTexts(const QByteArray &data, int from, int to)
{
    QStringList list;
    QString text;
    bool isList = false;
    bool inQuotes = false;
    bool textQuoted = false;
    int i = from;
    int chopLimit = 0;
    bool fresh = true; // the trailing blanks to chop start after this point
    auto skipBlanks = [&] {
        while (i < to && isBlank(data.at(i)))
            ++i;
        fresh = true;
    };
    skipBlanks();
    for (;;) {
        if (fresh) {
            chopLimit = text.size();
            fresh = false;
        }
        if (i >= to) {
            if (!textQuoted)
                chopBlanks(&text, chopLimit);
            break;
        }
        const char c = data.at(i);
        if (c == '\\') {
            if (++i >= to)
                break;
            const char e = data.at(i++);
            if (const char plain = simpleEscape(e)) {
                text += QLatin1Char(plain);
                fresh = true;
                continue;
            }
            if (e == 'x' && i >= to)
                break;
            if ((e == 'x' && isHexDigit(data.at(i))) || isOctalDigit(e)) {
                const bool hex = e == 'x';
                // An octal escape has already used its first digit, a hex one only its "x". For
                // "\101" the value runs 1, 8, 65, which is "A".
                uint value = hex ? 0 : uint(e - '0');
                while (i < to && (hex ? isHexDigit(data.at(i)) : isOctalDigit(data.at(i))))
                    value = value * (hex ? 16 : 8) + hexValue(data.at(i++));
                // The number of digits is not limited, so the value is cut to 16 bits: "\x10041"
                // also gives "A".
                text += QChar(ushort(value & 0xffff));
                if (i >= to)
                    break;
                fresh = true;
                continue;
            }
            // A line continuation adds nothing to the text, and the second half of a two-character
            // break is skipped with it. An unknown escape is dropped the same way.
            if ((e == '\n' || e == '\r') && i < to) {
                const char e2 = data.at(i);
                if ((e2 == '\n' || e2 == '\r') && e2 != e)
                    ++i;
            }
            chopLimit = text.size();
            continue;
        }
        if (c == '"') {
            ++i;
            // One quote anywhere in an element exempts it from chopping at its end; blanks after a
            // closing quote are skipped here instead.
            textQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!textQuoted)
                chopBlanks(&text, chopLimit);
            isList = true;
            list << text;
            text.clear();
            textQuoted = false;
            ++i;
            skipBlanks();
            continue;
        }
        // The search starts one further on because the current character may be a comma inside
        // quotes, which is plain text; this also guarantees progress.
        int j = i + 1;
        while (j < to && data.at(j) != '\\' && data.at(j) != '"' && data.at(j) != ',')
            ++j;
        text += QString::fromLatin1(data.constData() + i, j - i);
        i = j;
    }
    if (!isList)
        list.clear();
    // The last element has no comma after it. There is thus at least one text: "k=" gives one
    // empty text and "k=a," gives "a" and an empty one.
    list << text;
    return list;
}

} // namespace

QList<Entry> entries(const QByteArray &contents)
{
    QList<Entry> found;
    // A UTF-8 byte order mark would otherwise become part of the first key or hide a leading "[".
    int pos = contents.startsWith("\xef\xbb\xbf") ? 3 : 0;
    Line line;
    while (nextLine(contents, &pos, &line)) {
        if (contents.at(line.start) == '[' || line.equals == -1)
            continue; // a section's name, or no value
        int keyEnd = line.equals;
        while (keyEnd > line.start && isBlank(contents.at(keyEnd - 1)))
            --keyEnd;
        const QString key = QString::fromLatin1(contents.mid(line.start, keyEnd - line.start));
        found.append({key, valueTexts(contents, line.equals + 1, line.start + line.length)});
    }
    return found;
}

bool isBinary(const QString &text)
{
    // The test is on decoded text, so quoted or escaped spellings count too. Both the opening and
    // the closing bracket are needed, and letter case matters.
    return text.endsWith(QLatin1Char(')'))
           && (text.startsWith(QLatin1String("@Variant("))
               || text.startsWith(QLatin1String("@DateTime(")));
}

bool findBinaryValue(const QByteArray &contents, QString *key)
{
    // Each list element is tested by itself. The first match ends the search, and the key is
    // written only then.
    for (const Entry &entry : entries(contents)) {
        for (const QString &text : entry.texts) {
            if (isBinary(text)) {
                *key = entry.key;
                return true;
            }
        }
    }
    return false;
}

} // namespace inivalues
