/*
 * Cuts the link's byte stream into events: the session key, size announcements, messages and waits
 * for more bytes. Reads gather in keyMessage while there is no session key, afterwards in buffer,
 * which process cuts from the front until it is empty or must wait; expire ends such a wait. The
 * stream has no separators, so borders are found by trial decryption with the session key.
 * Therefore the bootstrap key and IV must be set before the key message is fed, and expected and
 * holding carry the state from one read to the next.
 */
#include "comms/linkframer.h"
#include "comms/BigAES.h"
#include "comms/lenientjson.h"
#include <algorithm>

namespace {

LinkFramer::Event makeEvent(LinkFramer::Event::Kind kind, int expected = 0, int present = 0)
{
    LinkFramer::Event event;
    event.kind = kind;
    event.expected = expected;
    event.present = present;
    return event;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The AES key lengths of 128, 192 and 256 bits. An empty session fails here too, so no trial
// decryption runs without a key.
bool usableKey(const QByteArray &key)
{
    return key.size() == 16 || key.size() == 24 || key.size() == 32;
}

} // namespace

void LinkFramer::setBootstrapKey(const QByteArray &key, const QByteArray &iv)
{
    bootstrap = key;
    ivBytes = iv;
}

QByteArray LinkFramer::pongText()
{
    return QByteArrayLiteral("|*||||||");
}

bool LinkFramer::isCompletePlaintext(const QByteArray &plain)
{
    // The pong is not JSON, so it has to be recognised before the parser would reject it.
    if (plain == pongText())
        return true;
    return !lenientjson::parse(plain).isNull();
}

QList<LinkFramer::Event> LinkFramer::feed(const QByteArray &read)
{
    QList<Event> events;
    // An empty read adds nothing; it is reported only when no earlier bytes are waiting for their
    // rest.
    if (read.isEmpty()) {
        if (buffer.isEmpty() && keyMessage.isEmpty())
            events << makeEvent(Event::EmptyRead);
        return events;
    }
    if (session.isEmpty()) {
        gatherKeyMessage(read, &events);
    } else if (holding) {
        processHeld(read, &events);
    } else {
        buffer += read;
        process(&events);
    }
    return events;
}

// Yields exactly one event. A gathered key message is judged as it stands, held bytes go out as an
// incomplete message, and anything else is dropped with a Timeout.
QList<LinkFramer::Event> LinkFramer::expire()
{
    QList<Event> events;
    if (!keyMessage.isEmpty()) {
        judgeKeyMessage(&events);
        return events;
    }
    if (holding) {
        emitMessage(buffer.size(), false, &events);
        return events;
    }
    buffer.clear();
    expected = 0;
    events << makeEvent(Event::Timeout);
    return events;
}

void LinkFramer::resetStream()
{
    keyMessage.clear();
    buffer.clear();
    expected = 0;
    holding = false;
}

// The buffer may keep old bytes here; gatherKeyMessage clears them when the next key message
// begins.
void LinkFramer::clearSessionKey()
{
    session.clear();
    keyMessage.clear();
}

void LinkFramer::gatherKeyMessage(const QByteArray &read, QList<Event> *events)
{
    if (keyMessage.isEmpty())
        resetStream(); // a key message starts a new stream
    keyMessage += read;
    if (keyMessage.size() < KeyWireSize) {
        *events << makeEvent(Event::Partial, KeyWireSize, keyMessage.size());
        return;
    }
    // Only the first KeyWireSize bytes are decrypted, because the same read may already run on
    // into the messages after the key.
    const QByteArray key = BigAES::Decrypt(keyMessage.left(KeyWireSize), bootstrap, ivBytes);
    if (key.size() != SessionKeySize) {
        judgeKeyMessage(events);
        return;
    }
    Event taken = makeEvent(Event::SessionKey);
    taken.bytes = key;
    // The session key must be in place before process runs on the remaining bytes, which can be
    // cut only with it. The key event is queued first, so the receiver sees it ahead of those
    // messages.
    session = key;
    buffer = keyMessage.mid(KeyWireSize);
    keyMessage.clear();
    *events << taken;
    process(events);
}

// Decrypts everything gathered and takes the result as the key whatever its length. An empty
// result leaves no session, so the next read starts a new key message.
void LinkFramer::judgeKeyMessage(QList<Event> *events)
{
    Event key = makeEvent(Event::SessionKey);
    key.bytes = BigAES::Decrypt(keyMessage, bootstrap, ivBytes);
    keyMessage.clear();
    session = key.bytes;
    *events << key;
}

void LinkFramer::process(QList<Event> *events)
{
    // Each pass either shortens the buffer or returns, which ends the loop.
    for (;;) {
        if (buffer.isEmpty())
            return;
        // Above SmallAnnouncement the announced size alone decides the cut, without a trial
        // decryption. A smaller one falls through to the search below.
        if (expected > SmallAnnouncement) {
            if (buffer.size() < expected) {
                *events << makeEvent(Event::Partial, expected, buffer.size());
                return;
            }
            emitMessage(expected, true, events);
            continue;
        }
        if (takeAnnouncement(events))
            continue;
        const int complete = completeLength(buffer);
        if (complete > 0) {
            emitMessage(complete, true, events);
            continue;
        }
        // Bytes are held only when nothing was announced, they are few and they could begin a
        // message; the next read or expire then settles them.
        if (expected == 0 && buffer.size() <= MaxHeld && looksLikeMessageStart(buffer)) {
            holding = true;
            *events << makeEvent(Event::Partial, 0, buffer.size());
            return;
        }
        // What is left of the read is taken as one message, whatever it holds.
        emitMessage(buffer.size(), false, events);
    }
}

// Decides whether a read continues the held bytes. With 16 bytes held and a read of "48", the read
// is an announcement by itself; if the 18 bytes together start with no complete message, the 16 go
// out as incomplete before the 48 is processed.
void LinkFramer::processHeld(const QByteArray &read, QList<Event> *events)
{
    holding = false;
    int announced = 0;
    const bool readStandsAlone
        = completeLength(read) > 0 || announcementLength(read, &announced) > 0;
    if (readStandsAlone && completeLength(buffer + read) == 0)
        emitMessage(buffer.size(), false, events); // the held bytes never became a message
    buffer += read;
    process(events);
}

bool LinkFramer::takeAnnouncement(QList<Event> *events)
{
    int size = 0;
    const int length = announcementLength(buffer, &size);
    if (length == 0)
        return false;
    // An oversized announcement discards the whole buffer, but the session key stays.
    if (size > MaxAnnouncement) {
        resetStream();
        *events << makeEvent(Event::Oversized, size);
        return true;
    }
    buffer.remove(0, length);
    expected = size;
    *events << makeEvent(Event::Announcement, size);
    return true;
}

void LinkFramer::emitMessage(int length, bool complete, QList<Event> *events)
{
    Event message = makeEvent(Event::Message);
    message.bytes = buffer.left(length);
    // The key travels with the message, so it can still be decrypted after the session key has
    // been replaced or cleared.
    message.key = session;
    message.complete = complete;
    buffer.remove(0, length);
    expected = 0;
    holding = false;
    *events << message;
}

// Returns how many bytes the announcement takes, NULs included, or 0 when there is none; size is
// written only in the first case. "64" and one NUL give length 3 and size 64.
int LinkFramer::announcementLength(const QByteArray &data, int *size) const
{
    int digits = 0;
    while (digits < data.size() && isDigit(data.at(digits)))
        ++digits;
    if (digits == 0)
        return 0;
    int end = digits;
    while (end < data.size() && data.at(end) == '\0')
        ++end;
    if (end == data.size()) {
        // Digits alone (perhaps NUL-ended): an announcement as the server sends it.
        const int value = digits > MaxAnnouncementDigits ? 0 : data.left(digits).toInt();
        if (value < 1)
            return 0;
        *size = value;
        return end;
    }
    // Digits running into more bytes: an announcement only of a ciphertext
    // length, followed by what can begin a message, and only when the bytes
    // are not a complete message that happens to start with a digit. The
    // ciphertext itself may start with digits or a NUL byte, so every way of
    // cutting is tried, the longest first. A cut followed by the whole
    // message it announces is taken at once: nothing else reads that way,
    // and a backlog of announced messages is cut without searching the rest.
    if (data.at(0) == '0')
        return 0;
    // The first pass accepts only a cut whose announced message is fully present and decrypts to a
    // complete plaintext.
    const QList<Cut> cuts = announcementCuts(data, digits, end);
    for (const Cut &cut : cuts) {
        if (data.size() - cut.start >= cut.announced
            && isWholeMessage(data.mid(cut.start, cut.announced))) {
            *size = cut.announced;
            return cut.start;
        }
    }
    if (completeLength(data) > 0)
        return 0;
    // The second pass settles for a plausible first block. With less than a block after the cut
    // nothing can be judged, and the longest cut wins.
    for (const Cut &cut : cuts) {
        const QByteArray head = data.mid(cut.start, BigAES::BlockSize);
        if (head.size() < BigAES::BlockSize || looksLikeMessageStart(head)) {
            *size = cut.announced;
            return cut.start;
        }
    }
    return 0;
}

// Lists the possible borders, longest first, keeping sizes that are whole AES blocks. "160" gives
// cuts after 160 and after 16, while 1 is skipped. The caller has ruled out a leading zero, so no
// cut announces 0.
QList<LinkFramer::Cut> LinkFramer::announcementCuts(const QByteArray &data, int digits,
                                                    int end) const
{
    QList<Cut> cuts;
    for (int length = qMin(digits, MaxAnnouncementDigits); length >= 1; --length) {
        const int announced = data.left(length).toInt();
        if (announced % BigAES::BlockSize != 0)
            continue;
        if (length == digits && end > digits)
            cuts << Cut {end, announced}; // the NULs that may end an announcement
        cuts << Cut {length, announced};
    }
    return cuts;
}

// Judges by the first decrypted block alone. Without a usable key it answers false, so such bytes
// are passed on instead of held.
bool LinkFramer::looksLikeMessageStart(const QByteArray &data) const
{
    if (data.size() < BigAES::BlockSize)
        return true; // too short to tell
    BigAES::aes_context context;
    if (!sessionContext(&context))
        return false;
    unsigned char plain[BigAES::BlockSize];
    decryptBlock(context, data, 0, plain);
    // A JSON object, possibly after white space; the pong is always one whole block.
    for (unsigned char c : plain) {
        if (!isBlank(c))
            return c == '{';
    }
    // A block of nothing but white space may still precede the opening brace.
    return true;
}

// Checks the IV length as well, since decryptBlock reads a full block from it.
bool LinkFramer::sessionContext(BigAES::aes_context *context) const
{
    if (!usableKey(session) || ivBytes.size() != BigAES::IvSize)
        return false;
    const auto *key = reinterpret_cast<const unsigned char *>(session.constData());
    return BigAES::aes_set_key(key, session.size() * 8, context) == BigAES::AesSuccess;
}

// In CBC a block needs only the ciphertext block before it, so any block can be read without
// decrypting those ahead of it. The offset must be a multiple of the block size with a whole block
// behind it.
void LinkFramer::decryptBlock(const BigAES::aes_context &context, const QByteArray &data,
                              int offset, unsigned char *plain) const
{
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData()) + offset;
    BigAES::aes_decrypt(in, plain, &context);
    // Every chunk of the ciphertext is chained afresh from the IV.
    const auto *previous = offset % BigAES::ChunkSize == 0
                               ? reinterpret_cast<const unsigned char *>(ivBytes.constData())
                               : in - BigAES::BlockSize;
    for (int i = 0; i < BigAES::BlockSize; ++i)
        plain[i] ^= previous[i];
}

bool LinkFramer::endsLikeMessage(const BigAES::aes_context &context, const QByteArray &data,
                                 int end, const unsigned char *lastBlock, int pad) const
{
    // The last character before the padding and any trailing white space
    // closes a JSON document or the pong. White space may reach back a few blocks.
    constexpr int maxBlocksBack = 4;
    unsigned char block[BigAES::BlockSize];
    std::copy(lastBlock, lastBlock + BigAES::BlockSize, block);
    int offset = end - BigAES::BlockSize;
    // A padding of 5 puts the last character at index 10; a full block of padding gives -1, and
    // the search moves to the block before.
    int i = BigAES::BlockSize - pad - 1;
    for (int back = 0; back <= maxBlocksBack; ++back) {
        while (i >= 0 && isBlank(block[i]))
            --i;
        if (i >= 0)
            return block[i] == '}' || block[i] == ']' || block[i] == '|';
        offset -= BigAES::BlockSize;
        if (offset < 0)
            return false;
        decryptBlock(context, data, offset, block);
        i = BigAES::BlockSize - 1;
    }
    return false;
}

// Length of the shortest complete message at the front of the data, or 0. Ends are tried at 16, 32
// and so on, no further than MaxHeld.
int LinkFramer::completeLength(const QByteArray &data) const
{
    BigAES::aes_context context;
    if (!sessionContext(&context))
        return 0;
    const int limit = qMin(data.size(), MaxHeld);
    for (int end = BigAES::BlockSize; end <= limit; end += BigAES::BlockSize) {
        if (endsMessage(context, data, end))
            return end;
    }
    return 0;
}

// Tests the data as exactly one message, without the MaxHeld limit of completeLength.
bool LinkFramer::isWholeMessage(const QByteArray &data) const
{
    BigAES::aes_context context;
    return data.size() >= BigAES::BlockSize && data.size() % BigAES::BlockSize == 0
           && sessionContext(&context) && endsMessage(context, data, data.size());
}

// Runs the cheap tests first: padding, then closing character, and only then the decryption and
// parse of everything up to the end. The data must begin at a message border.
bool LinkFramer::endsMessage(const BigAES::aes_context &context, const QByteArray &data,
                             int end) const
{
    unsigned char last[BigAES::BlockSize];
    decryptBlock(context, data, end - BigAES::BlockSize, last);
    // Only a well-formed padding can end a message.
    const int pad = last[BigAES::BlockSize - 1];
    if (pad < 1 || pad > BigAES::BlockSize)
        return false;
    for (int i = BigAES::BlockSize - pad; i < BigAES::BlockSize; ++i) {
        if (last[i] != pad)
            return false;
    }
    // Random bytes can pass as a one-byte padding about once in 256 times, so the full parse has
    // the last word.
    return endsLikeMessage(context, data, end, last, pad)
           && isCompletePlaintext(BigAES::Decrypt(data.left(end), session, ivBytes));
}
