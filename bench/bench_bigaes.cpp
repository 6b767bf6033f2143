// BigAES Encrypt/Decrypt (key and IV given, AES-256) against OpenSSL's
// AES-256-CBC on the same data, in one run: the repetitions of all cases are
// interleaved, and the closing table gives BigAES's throughput as a share of
// OpenSSL's from the medians.
#include "comms/BigAES.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <QByteArray>

#include <iomanip>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int Repetitions = 9;
constexpr double SecondsPerRepetition = 0.2;

struct Size
{
    int bytes;
    const char *label;
};
const Size sizes[] = {{1024, "1 KB"}, {1 << 20, "1 MB"}};

const QByteArray benchKey(32, '\x5a');
const QByteArray benchIv(16, '\x3c');

const unsigned char *bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

QByteArray plaintext(benchmark::State &state)
{
    QByteArray data(static_cast<int>(state.range(0)), Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 31 + 7);
    return data;
}

// One padded OpenSSL chain, set up from scratch as BigAES does per call,
// through the EVP_aes_256_cbc() handle as a plain caller writes it.
QByteArray opensslCbc(bool encrypt, const QByteArray &in)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    auto *dest = reinterpret_cast<unsigned char *>(out.data());
    int head = 0;
    int tail = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, bytes(benchKey), bytes(benchIv),
                      encrypt ? 1 : 0);
    EVP_CipherUpdate(ctx, dest, &head, bytes(in), in.size());
    EVP_CipherFinal_ex(ctx, dest + head, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(head + tail);
    return out;
}

void finish(benchmark::State &state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_BigAES_Encrypt(benchmark::State &state)
{
    const QByteArray plain = plaintext(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(BigAES::Encrypt(plain, benchKey, benchIv));
    finish(state);
}

void BM_BigAES_Decrypt(benchmark::State &state)
{
    const QByteArray cipher = BigAES::Encrypt(plaintext(state), benchKey, benchIv);
    for (auto _ : state)
        benchmark::DoNotOptimize(BigAES::Decrypt(cipher, benchKey, benchIv));
    finish(state);
}

void BM_OpenSSL_Encrypt(benchmark::State &state)
{
    const QByteArray plain = plaintext(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(opensslCbc(true, plain));
    finish(state);
}

void BM_OpenSSL_Decrypt(benchmark::State &state)
{
    const QByteArray cipher = opensslCbc(true, plaintext(state));
    for (auto _ : state)
        benchmark::DoNotOptimize(opensslCbc(false, cipher));
    finish(state);
}

// The console's usual lines (aggregates only), then one line per direction
// and size: BigAES's throughput over OpenSSL's, from median CPU times.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(OO_None)
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name + "/" + run.run_name.args]
                    = run.GetAdjustedCPUTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::ostream &out = GetOutputStream();
        out << "\nBigAES throughput / OpenSSL EVP AES-256-CBC throughput (medians of "
            << Repetitions << "):\n";
        for (const char *direction : {"Encrypt", "Decrypt"}) {
            for (const Size &size : sizes) {
                const std::string args = "/" + std::to_string(size.bytes);
                const auto ours = medians.find(std::string("BM_BigAES_") + direction + args);
                const auto theirs = medians.find(std::string("BM_OpenSSL_") + direction + args);
                if (ours != medians.end() && theirs != medians.end())
                    out << "  " << direction << " " << size.label << ": " << std::fixed
                        << std::setprecision(2) << theirs->second / ours->second << "\n";
            }
        }
        out << std::flush;
    }

private:
    std::map<std::string, double> medians;
};

void configure(benchmark::internal::Benchmark *bench)
{
    for (const Size &size : sizes)
        bench->Arg(size.bytes);
    bench->Repetitions(Repetitions)->ReportAggregatesOnly(true)->MinTime(SecondsPerRepetition);
}

} // namespace

BENCHMARK(BM_BigAES_Encrypt)->Apply(configure);
BENCHMARK(BM_OpenSSL_Encrypt)->Apply(configure);
BENCHMARK(BM_BigAES_Decrypt)->Apply(configure);
BENCHMARK(BM_OpenSSL_Decrypt)->Apply(configure);

int main(int argc, char **argv)
{
    // Interleaved repetitions spread the machine's noise over both sides;
    // flags given on the command line come later and win.
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
