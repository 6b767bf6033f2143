// The receive path from the socket's bytes on, as the link walks it: the
// framer, decryption under the session key, the link's own parsing of the
// signal, and the dispatch decision for every alert the link raises.
//
// The input is a flags byte, a read-size byte and the stream:
//   KeyFirst    the session key is handed over first, in a read of its own;
//               otherwise the stream begins inside the key hand-over
//   Plaintext   the stream is plaintext messages, one a line, each encrypted
//               here under the session key (the key is always handed over)
//   Announced   (plaintext) each message's length goes first, in a read of
//               its own
//   NulEnded    (plaintext) announcements end with a NUL byte
//   RunInto     (plaintext) announcements run straight into their message
//   ExpireEach  the data timer runs out after every read
//   Mini        the user prefers small popups
//   Flood       flood mode without popups
// A read size of 0 makes one read per message (the whole stream when it is
// raw); any other value cuts reads of 1 to that many bytes.
//
// Where the framer promises exact boundaries (announced messages longer
// than a small announcement, or whole messages one per read), the plaintext
// that comes out must be what went in, message for message, and each known
// to be whole (so the link decrypts it at once, without the pause).
#include "comms/BigAES.h"
#include "comms/clientcomm.h"
#include "comms/linkframer.h"
#include "fuzzsupport.h"
#include <QJsonDocument>
#include <QJsonObject>

namespace {

enum Flag {
    KeyFirst = 1,
    Plaintext = 2,
    Announced = 4,
    NulEnded = 8,
    RunInto = 16,
    ExpireEach = 32,
    Mini = 64,
    Flood = 128,
};

const QByteArray bootstrapKey = QByteArrayLiteral("0123456789abcdef0123456789abcdef");
const QByteArray iv = QByteArrayLiteral("fedcba9876543210");
const QByteArray sessionKey
    = QByteArray::fromHex("8d2f7a0c51e94b36a0c7f1d2e3b4a5968778695a4b3c2d1e0f1a2b3c4d5e6f70");

clientcomm *signalLink = nullptr;
DispatchDecision::Inputs dispatch;
bool mini = false;

// Read sizes of 1 to `limit` bytes in a fixed sequence.
class Cutter
{
public:
    explicit Cutter(int limit)
        : limit(limit)
        , state(uint32_t(limit) * 2654435761u)
    {
    }
    int next()
    {
        state = state * 1103515245u + 12345u;
        return 1 + int((state >> 16) % uint32_t(limit));
    }

private:
    int limit;
    uint32_t state;
};

QList<QByteArray> cut(const QByteArray &data, int limit)
{
    if (limit == 0 || data.isEmpty())
        return {data};
    QList<QByteArray> reads;
    Cutter cutter(limit);
    for (int at = 0; at < data.size();) {
        const int size = cutter.next();
        reads << data.mid(at, size);
        at += size;
    }
    return reads;
}

struct Stream
{
    QList<QByteArray> reads;
    QList<QByteArray> sent; // the plaintexts, in order
    bool exact = false;     // the framer promises these boundaries
};

Stream plaintextStream(const QByteArray &body, int flags, int limit)
{
    Stream stream;
    stream.reads << BigAES::Encrypt(sessionKey, bootstrapKey, iv);
    bool announcedExactly = (flags & Announced) && !(flags & RunInto);
    bool wholeReads = !(flags & Announced) && limit == 0;
    for (const QByteArray &line : body.split('\n')) {
        if (line.isEmpty())
            continue;
        const QByteArray cipher = BigAES::Encrypt(line, sessionKey, iv);
        stream.sent << line;
        announcedExactly = announcedExactly && cipher.size() > LinkFramer::SmallAnnouncement;
        wholeReads = wholeReads && LinkFramer::isCompletePlaintext(line);
        if (!(flags & Announced)) {
            stream.reads += cut(cipher, limit);
            continue;
        }
        QByteArray announcement = QByteArray::number(cipher.size());
        if (flags & NulEnded)
            announcement += '\0';
        if (flags & RunInto) {
            stream.reads += cut(announcement + cipher, limit);
        } else {
            stream.reads << announcement;
            stream.reads += cut(cipher, limit);
        }
    }
    stream.exact = !(flags & ExpireEach) && (announcedExactly || wholeReads);
    return stream;
}

Stream rawStream(const QByteArray &body, int flags, int limit)
{
    Stream stream;
    if (flags & KeyFirst)
        stream.reads << BigAES::Encrypt(sessionKey, bootstrapKey, iv);
    stream.reads += cut(body, limit);
    return stream;
}

struct Received
{
    QList<QByteArray> plain;
    bool allWhole = true; // every message known to be whole
};

// What the link does with one message (after its pause, unless it is known
// to be whole).
void receive(const LinkFramer::Event &event, Received *received)
{
    if (event.kind != LinkFramer::Event::Message)
        return;
    const QByteArray plain = BigAES::Decrypt(event.bytes, event.key, iv);
    received->plain << plain;
    received->allWhole = received->allWhole && event.complete;
    if (plain == LinkFramer::pongText())
        return;
    const bool parsed
        = QMetaObject::invokeMethod(signalLink, "parseSignal", Qt::DirectConnection,
                                    Q_ARG(QJsonObject, QJsonDocument::fromJson(plain).object()));
    fuzzsupport::check(parsed, "the link parses no signal");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzsupport::start(argc, argv);
    signalLink = new clientcomm(nullptr, QStringLiteral("127.0.0.1:9"));
    clientcomm::Timings timings = signalLink->timings();
    timings.forceLogoutPause = 0;
    signalLink->setTimings(timings);
    dispatch = fuzzsupport::dispatchInputs();
    QObject::connect(signalLink, &clientcomm::incomingAlert,
                     [](const alert_info &info, bool small) {
                         fuzzsupport::decideAndCheck(info, small || mini, dispatch);
                     });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int flags = data[0];
    const int limit = data[1];
    const QByteArray body = fuzzsupport::bytes(data + 2, size - 2);
    mini = flags & Mini;
    dispatch.floodModeOn = dispatch.floodNoPopup = flags & Flood;

    const Stream stream
        = (flags & Plaintext) ? plaintextStream(body, flags, limit) : rawStream(body, flags, limit);
    LinkFramer framer;
    framer.setBootstrapKey(bootstrapKey, iv);
    Received received;
    for (const QByteArray &read : stream.reads) {
        for (const LinkFramer::Event &event : framer.feed(read))
            receive(event, &received);
        if (flags & ExpireEach) {
            for (const LinkFramer::Event &event : framer.expire())
                receive(event, &received);
        }
    }
    for (const LinkFramer::Event &event : framer.expire())
        receive(event, &received);
    if (stream.exact) {
        fuzzsupport::check(received.plain == stream.sent,
                           "a message came out other than it went in");
        fuzzsupport::check(received.allWhole, "a whole message waits for the pause");
    }
    return 0;
}
