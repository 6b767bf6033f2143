// The framer on a backlog: N alerts as the server writes them (each
// announced, or not), all in one read, as the link finds them after its event
// loop was busy. Time per read, and per message through the counter.
#include "comms/BigAES.h"
#include "comms/linkframer.h"

#include <benchmark/benchmark.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The 32 characters are passed on as they stand, one byte each, which gives the 32 bytes of an
// AES-256 key; the 16 characters of the IV fill one AES block the same way.
const QByteArray bootstrapKey = QByteArrayLiteral("00112233445566778899aabbccddeeff");
const QByteArray iv = QByteArrayLiteral("0f1e2d3c4b5a6978");
const QByteArray sessionKey(32, '\x6b');

// An alert envelope of about the size the server sends.
QByteArray alertCipher(int n)
{
    const QJsonObject payload {
        {"alertid", QStringLiteral("al-%1").arg(n)},
        {"initid", QStringLiteral("5e0a6c1d-2b7f-4c11-9d3e-%1").arg(n, 12, 10, QChar('0'))},
        {"messagetype", 0},
        {"clientid", "cl-bob"},
        {"clientname", "Bob Hansen"},
        {"message", "Smoke in the east stairwell"},
        {"confbridge", ""},
        {"locationid", "loc-n-lab"},
        {"locationname", "Laboratory"},
        {"alertgroupid", "grp-fire"},
        {"alertgroupname", "Fire"},
        {"chat", true},
        {"time", "2024-03-04 09:15:02"}};
    const QJsonObject envelope {{"clientID", "cl-alice"},
                                {"instanceID", "{srv}"},
                                {"signalType", "alert"},
                                {"payload", payload}};
    // Each alert is a chain of its own, started from the same key and IV, so its bytes don't
    // depend on the alerts before it.
    return BigAES::Encrypt(QJsonDocument(envelope).toJson(QJsonDocument::Compact), sessionKey, iv);
}

// Joins the ciphers with no separator. When announced, each one follows its own length in decimal
// digits: a cipher of 512 bytes is preceded by the three characters 512.
QByteArray backlog(int count, bool announced)
{
    QByteArray stream;
    for (int n = 0; n < count; ++n) {
        const QByteArray cipher = alertCipher(n);
        if (announced)
            stream += QByteArray::number(cipher.size());
        stream += cipher;
    }
    return stream;
}

void run(benchmark::State &state, bool announced)
{
    const int count = static_cast<int>(state.range(0));
    const QByteArray stream = backlog(count, announced);
    const QByteArray keyMessage = BigAES::Encrypt(sessionKey, bootstrapKey, iv);
    for (auto _ : state) {
        // Feeding changes the framer's state, so each iteration starts with a new one, set up off
        // the clock. The order matters: the bootstrap key opens the key message, and that message
        // brings the session key the alerts are encrypted with.
        state.PauseTiming();
        LinkFramer framer;
        framer.setBootstrapKey(bootstrapKey, iv);
        framer.feed(keyMessage);
        state.ResumeTiming();
        int messages = 0;
        for (const LinkFramer::Event &event : framer.feed(stream))
            messages += event.kind == LinkFramer::Event::Message ? 1 : 0;
        // A short or excess count marks the run as failed, so that a time for incomplete work
        // doesn't pass as a result.
        if (messages != count)
            state.SkipWithError("messages lost in the framing");
    }
    // Items are messages: 10 iterations over a backlog of 200 count as 2000.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

void BM_LinkFramer_AnnouncedBacklog(benchmark::State &state)
{
    run(state, true);
}

void BM_LinkFramer_UnannouncedBacklog(benchmark::State &state)
{
    run(state, false);
}

} // namespace

BENCHMARK(BM_LinkFramer_AnnouncedBacklog)->Arg(1)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkFramer_UnannouncedBacklog)
    ->Arg(1)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
