#pragma once
// Cuts the client handler's byte stream into what the link acts on: the
// session-key message, size announcements and complete ciphertext messages.
// It holds no socket and raises no signals: bytes go in, events come out, so
// every read pattern can be fed to it directly.
//
// The stream, after the connection opens:
//  - first comes the session key, encrypted with the bootstrap key: 48 bytes
//    for a 32-byte key. It is gathered across reads; 48 bytes that decrypt
//    to a 32-byte key are taken and what follows goes on as stream data.
//    48 bytes that do not, or fewer when the data timer runs out, are the
//    key message as it is: a wrong key;
//  - a size announcement is ASCII digits: a read (or the rest of one) of
//    digits alone, perhaps NUL-ended, as the server is meant to send it, or
//    digits that run straight into the ciphertext they announce. An
//    announcement above MaxAnnouncement is garbage: the stream is reset;
//  - an announcement above SmallAnnouncement frames exactly that many bytes;
//    whatever follows starts the next message. Smaller announcements frame
//    nothing: the data that follows is taken as it comes;
//  - unannounced data is one message per read, except that a read holding a
//    shorter complete message (a 16-byte boundary where the plaintext has
//    well-formed padding and is the pong or one whole JSON document) is cut
//    there, and data that is visibly the start of a message (or too short to
//    tell) is held until the rest arrives. Held data that never completes is
//    passed on as it is, so every byte ends up in exactly one message.
//
// A message is complete when its announced count has been read, or when its
// bytes are a whole message of their own (well-formed padding, the pong or
// one whole JSON document). Anything else is passed on as it came, not
// known to be complete.
#include "comms/BigAES.h"
#include <QByteArray>
#include <QList>

class LinkFramer
{
public:
    static constexpr int KeyWireSize = 48; // a 32-byte key, padded and encrypted
    static constexpr int SessionKeySize = 32;
    static constexpr int SmallAnnouncement = 32; // announcements up to this frame nothing
    static constexpr int MaxAnnouncementDigits = 9;
    static constexpr int MaxAnnouncement = 1 << 20; // larger announcements are refused
    static constexpr int MaxHeld = 1 << 20;         // unannounced bytes held for completion

    struct Event
    {
        enum Kind {
            EmptyRead,    // a read delivered nothing while nothing was pending
            SessionKey,   // `bytes`: the decrypted key message (any length)
            Announcement, // `expected`: the announced ciphertext length
            Oversized,    // `expected`: an announcement above MaxAnnouncement; stream reset
            Partial,      // a message is incomplete: `expected` (0 unannounced, KeyWireSize
                          // for the key message), `present`
            Message,      // `bytes`: one ciphertext; `key`: the session key it came under;
                          // `complete`: whether it is known to be whole
            Timeout,      // expire() with nothing held: the announced message was dropped
        };
        Kind kind = EmptyRead;
        QByteArray bytes;
        QByteArray key;
        int expected = 0;
        int present = 0;
        bool complete = false;
    };

    void setBootstrapKey(const QByteArray &key, const QByteArray &iv);
    QByteArray iv() const { return ivBytes; }
    QByteArray sessionKey() const { return session; }
    // Forgets the key and any part of a key message.
    void clearSessionKey();

    // One read of the socket.
    QList<Event> feed(const QByteArray &read);
    // The data timer ran out: a partial key message is judged as it is
    // (SessionKey), held unannounced bytes come out as a Message, otherwise
    // the partial announced message is dropped (Timeout).
    QList<Event> expire();
    // A new connection: nothing of the old stream is pending.
    void resetStream();

    int expectedSize() const { return expected; }
    int bufferedSize() const { return buffer.size(); }
    bool holdsUnannounced() const { return holding; }

    static QByteArray pongText();
    // True when `plain` is the pong or one whole JSON document.
    static bool isCompletePlaintext(const QByteArray &plain);

private:
    void gatherKeyMessage(const QByteArray &read, QList<Event> *events);
    // The gathered key message, decrypted whatever it holds, becomes the key.
    void judgeKeyMessage(QList<Event> *events);
    void process(QList<Event> *events);
    void processHeld(const QByteArray &read, QList<Event> *events);
    bool takeAnnouncement(QList<Event> *events);
    void emitMessage(int length, bool complete, QList<Event> *events);

    // Length of the shortest complete message at the start of `data`, or 0.
    int completeLength(const QByteArray &data) const;
    // Whether `data` is one complete message, ending where it ends.
    bool isWholeMessage(const QByteArray &data) const;
    // Whether a complete message at the start of `data` ends at `end`.
    bool endsMessage(const BigAES::aes_context &context, const QByteArray &data, int end) const;
    // Digits (and NULs) at the start of `data` that announce a size; 0 when none.
    int announcementLength(const QByteArray &data, int *size) const;
    // Where the ciphertext may start after `digits` digits (and NULs up to
    // `end`) that run into it, and the size each cut announces; longest first.
    struct Cut
    {
        int start;
        int announced;
    };
    QList<Cut> announcementCuts(const QByteArray &data, int digits, int end) const;
    bool looksLikeMessageStart(const QByteArray &data) const;
    // Whether the plaintext ending at `end` (last block and its padding given)
    // can close a message; a cheap filter before a whole decryption.
    bool endsLikeMessage(const BigAES::aes_context &context, const QByteArray &data, int end,
                         const unsigned char *lastBlock, int pad) const;
    // The expanded session key; false when the key or the IV cannot be used.
    bool sessionContext(BigAES::aes_context *context) const;
    // Plaintext of the 16-byte block at `offset` (CBC, chained from its predecessor).
    void decryptBlock(const BigAES::aes_context &context, const QByteArray &data, int offset,
                      unsigned char *plain) const;

    QByteArray bootstrap;
    QByteArray ivBytes;
    QByteArray session;
    QByteArray keyMessage; // the key message gathered so far
    QByteArray buffer;
    int expected = 0;
    bool holding = false;
};
