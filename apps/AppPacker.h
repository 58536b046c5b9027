#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

// The packed layer of a section: 0xCAFE5512 and the unpacked length, both little-endian 32-bit,
// then an LZO1X-1 stream.
namespace AppPacker {

constexpr uint32_t kMagic = 0xCAFE5512;
constexpr qsizetype kHeaderSize = 8;
// The largest unpacked length a section may declare.
constexpr qsizetype kMaxUnpacked = qsizetype(256) << 20;

// True when the payload begins with the packed value.
bool HasHeader(QByteArrayView payload);

// Header and LZO1X-1 stream of the bytes; false when they are too long for the layer or the
// compressor fails.
bool Pack(QByteArrayView bytes, QByteArray& out);

// The unpacked bytes of a payload that HasHeader; false when the header is cut short, the declared
// length is above kMaxUnpacked or more than the stream could hold, the stream is corrupt, or it
// unpacks to another length than the declared one.
bool Unpack(QByteArrayView payload, QByteArray& out);

} // namespace AppPacker
