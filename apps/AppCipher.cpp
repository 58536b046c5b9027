/*
 * Implements the enciphered section layer. Encipher writes the four-byte marker, a random 16-byte
 * vector and the AES-256-CFB128 form of the payload, so the output is 20 bytes longer than the
 * input. DecipherInPlace reads the vector back and deciphers the remainder over itself. Both use
 * Run, which feeds EVP in chunks below its int length limit. HasHeader checks only the length and
 * the marker.
 */
#include "apps/AppCipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

namespace {

constexpr unsigned char kMagic[4] = {0xAE, 0x5C, 0x0D, 0xED};
// EVP takes int lengths: longer data goes through in chunks (CFB keeps its state across them).
constexpr qsizetype kChunk = qsizetype(1) << 30;

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

bool Run(const CAppKeys::Key& key, const unsigned char* iv, const unsigned char* in, unsigned char* out,
         qsizetype length, bool encipher)
{
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_cfb128(), nullptr, key.data(), iv,
                                      encipher ? 1 : 0) != 1)
        return false;
    for (qsizetype done = 0; done < length;) {
        // For example, 3 GiB of data goes through as three steps of 1 GiB.
        const int step = int(std::min(kChunk, length - done));
        int written = 0;
        // CFB works as a stream, so each update must write exactly as many bytes as it reads; any
        // other count is a failure.
        if (EVP_CipherUpdate(context.get(), out + done, &written, in + done, step) != 1 || written != step)
            return false;
        done += step;
    }
    int tail = 0;
    // CFB keeps no block back, so the final call must write nothing.
    return EVP_CipherFinal_ex(context.get(), out + length, &tail) == 1 && tail == 0;
}

} // namespace

namespace AppCipher {

bool SystemRandom(unsigned char* out, int count)
{
    return RAND_bytes(out, count) == 1;
}

bool HasHeader(QByteArrayView data)
{
    return data.size() >= kHeaderSize && std::memcmp(data.data(), kMagic, sizeof kMagic) == 0;
}

bool Encipher(const CAppKeys::Key& key, QByteArrayView payload, QByteArray& out, RandomSource random)
{
    out = QByteArray(kHeaderSize + payload.size(), Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    std::memcpy(bytes, kMagic, sizeof kMagic);
    // The random vector is written straight into the header at bytes 4 to 19, and Run reads it
    // from there.
    if (!random(bytes + 4, int(kIvSize)) ||
        !Run(key, bytes + 4, reinterpret_cast<const unsigned char*>(payload.data()), bytes + kHeaderSize,
             payload.size(), true)) {
        // After any failure out is empty, so no partial output is left.
        out.clear();
        return false;
    }
    return true;
}

bool DecipherInPlace(const CAppKeys::Key& key, char* data, qsizetype length)
{
    auto* bytes = reinterpret_cast<unsigned char*>(data);
    unsigned char iv[kIvSize];
    std::memcpy(iv, bytes + 4, kIvSize);
    // A length of exactly kHeaderSize deciphers zero bytes and succeeds if the cipher starts.
    return Run(key, iv, bytes + kHeaderSize, bytes + kHeaderSize, length - kHeaderSize, false);
}

} // namespace AppCipher
