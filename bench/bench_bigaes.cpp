// BigAES Encrypt/Decrypt (key and IV given, AES-256) against OpenSSL's
// AES-256-CBC on the same data, in one run so the ratios can be read off.
#include "comms/BigAES.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <QByteArray>

namespace {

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

// One padded OpenSSL chain, set up from scratch as BigAES does per call.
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

} // namespace

BENCHMARK(BM_BigAES_Encrypt)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_OpenSSL_Encrypt)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_BigAES_Decrypt)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_OpenSSL_Decrypt)->Arg(1024)->Arg(1 << 20);

BENCHMARK_MAIN();
