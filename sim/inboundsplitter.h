#pragma once
// Cuts the client's byte stream into messages. The client writes each
// message as bare ciphertext with no length and no delimiter, and every
// message is chained from the IV afresh, so a message ends at the first
// 16-byte boundary where the decrypted prefix has well-formed padding and is
// either the ping text or one complete JSON object.
#include <QByteArray>
#include <QList>

class InboundSplitter
{
public:
    // The client's messages are small; more unreadable bytes than this are discarded.
    static constexpr int maxBuffered = 64 * 1024;

    void setKey(const QByteArray &key, const QByteArray &iv);
    // Appends bytes and returns the plaintext of every message completed.
    QList<QByteArray> feed(const QByteArray &bytes);
    int pendingBytes() const { return buffer.size(); }
    // Removes and returns whatever could not be cut into a message.
    QByteArray takeRest();

    static bool isCompleteMessage(const QByteArray &plain);

private:
    bool takeOne(QByteArray *plain);

    QByteArray key;
    QByteArray iv;
    QByteArray buffer;
};
