/*
 * Implements the packed section layer. Pack writes the little-endian marker and length, then an
 * LZO1X-1 stream. Unpack checks that header, bounds the declared length, and only then allocates
 * and decompresses with the bounds-checked decoder. Both leave out empty on failure.
 */
#include "apps/AppPacker.h"

#include "apps/AppsLog.h"

#include <lzo/lzo1x.h>

#include <cstring>
#include <memory>

namespace {

// An LZO1X stream yields at most this many bytes per stream byte (a run of length bytes of 255).
constexpr qsizetype kMaxExpansion = 256;

bool InitLzo()
{
    // The static local runs lzo_init once; its result is kept for every later call.
    static const bool ready = lzo_init() == LZO_E_OK;
    return ready;
}

uint32_t ReadLe32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // Reads little-endian whatever the host byte order.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void WriteLe32(char* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((value >> (8 * i)) & 0xFF);
}

} // namespace

namespace AppPacker {

bool HasHeader(QByteArrayView payload)
{
    return payload.size() >= 4 && ReadLe32(payload.data()) == kMagic;
}

bool Pack(QByteArrayView bytes, QByteArray& out)
{
    out.clear();
    if (!InitLzo() || bytes.size() > kMaxUnpacked)
        return false;
    // The input plus a sixteenth plus 67 is LZO1X's worst-case output. For example, 1600 bytes get
    // 8 + 1600 + 100 + 67 = 1775 bytes.
    QByteArray packed(kHeaderSize + bytes.size() + bytes.size() / 16 + 64 + 3, Qt::Uninitialized);
    WriteLe32(packed.data(), kMagic);
    WriteLe32(packed.data() + 4, uint32_t(bytes.size()));
    auto work = std::make_unique<unsigned char[]>(LZO1X_1_MEM_COMPRESS);
    lzo_uint packedLength = 0;
    if (lzo1x_1_compress(reinterpret_cast<const unsigned char*>(bytes.data()), lzo_uint(bytes.size()),
                         reinterpret_cast<unsigned char*>(packed.data()) + kHeaderSize, &packedLength,
                         work.get()) != LZO_E_OK)
        return false;
    // Cuts the buffer to the header plus the bytes the compressor actually wrote.
    packed.truncate(kHeaderSize + qsizetype(packedLength));
    out = std::move(packed);
    return true;
}

bool Unpack(QByteArrayView payload, QByteArray& out)
{
    out.clear();
    if (!InitLzo() || payload.size() < kHeaderSize || !HasHeader(payload))
        return false;
    // Read as unsigned 32-bit, so declared is never negative.
    const qsizetype declared = qsizetype(ReadLe32(payload.data() + 4));
    const qsizetype streamLength = payload.size() - kHeaderSize;
    // For example, a 10-byte stream can yield at most 2560 bytes, so a header claiming more is
    // refused before anything is allocated.
    if (declared > kMaxUnpacked || declared > streamLength * kMaxExpansion) {
        qCDebug(lcApps) << "packed section declares" << declared << "bytes from a stream of" << streamLength;
        return false;
    }
    QByteArray unpacked(declared, Qt::Uninitialized);
    lzo_uint length = lzo_uint(declared);
    // length goes in as the buffer's capacity and comes out as the number of bytes written.
    const int result = lzo1x_decompress_safe(
        reinterpret_cast<const unsigned char*>(payload.data()) + kHeaderSize, lzo_uint(streamLength),
        reinterpret_cast<unsigned char*>(unpacked.data()), &length, nullptr);
    // Output shorter than declared is also a failure, so out never holds uninitialised bytes.
    if (result != LZO_E_OK || qsizetype(length) != declared) {
        qCDebug(lcApps) << "packed section does not unpack:" << result << qsizetype(length) << "of"
                        << declared;
        return false;
    }
    out = std::move(unpacked);
    return true;
}

} // namespace AppPacker
