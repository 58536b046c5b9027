#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

// The machine's side of the session wire: request codes, limits and the 8-byte headers. Every
// number is big-endian.
namespace SimSessionWire {

constexpr uint16_t kDefaultPort = 38254;
constexpr int kHeaderSize = 8;

// Request codes.
constexpr uint16_t kGetLog = 9;
constexpr uint16_t kLogin = 16;
constexpr uint16_t kRuntimeControl = 18;
constexpr uint16_t kBeginUpload = 19;
constexpr uint16_t kDataChunk = 20;
constexpr uint16_t kGetFile = 27;
constexpr uint16_t kInfo = 29;
constexpr uint16_t kXmlCommand = 35;

// Runtime-control parameters.
constexpr uint16_t kStopRuntime = 0;
constexpr uint16_t kRestartClearTotals = 1;
constexpr uint16_t kRestartAfterFirmware = 2;
constexpr uint16_t kRestartPlain = 3;
constexpr uint16_t kRestart = 4;
constexpr uint16_t kInstallApplication = 5;
constexpr uint16_t kStartIoUpgrade = 6;
// An application install on firmware 5 ends with the install type as parameter (8, 9 or 10 beside
// the restart codes 1 and 4) and the 8 option bytes as payload.
constexpr int kInstallOptionBytes = 8;

constexpr int kDigestSize = 32;
// The largest payload a request may carry: a data chunk holds at most 4,000 bytes, a command document
// a few hundred; anything longer is not a request of this protocol.
constexpr int kMaxPayload = 8192;
// A login reply is 45 bytes from protocol level 7 on, 8 bytes below.
constexpr int kLongLoginLevel = 7;
constexpr int kLongLoginReplySize = 45;

// Upload status (third word of an upload reply) and error codes (fourth word).
constexpr uint16_t kUploadRefused = 0;
constexpr uint16_t kUploadMore = 1;
constexpr uint16_t kUploadComplete = 2;
constexpr uint16_t kErrorIncorrectPassword = 1;
constexpr uint16_t kErrorIncompatibleTarget = 3;
constexpr uint16_t kErrorFileTypeUnsupported = 4;
// The largest data chunk a client sends (the boards take 1,024, every other machine 4,000).
constexpr int kMaxChunk = 4000;
// A file reply's header is 8 bytes: sequence, result and a 32-bit size.
constexpr int kFileHeaderSize = 8;

inline uint16_t ReadWord(QByteArrayView bytes, int offset)
{
    return uint16_t((uint8_t(bytes[offset]) << 8) | uint8_t(bytes[offset + 1]));
}

inline void AppendWord(QByteArray& bytes, uint16_t value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

// A file reply's header: the sequence number, the result (accepted) and the file's 32-bit size.
inline QByteArray FileReplyHeader(uint16_t sequence, uint32_t size)
{
    QByteArray bytes;
    bytes.reserve(kFileHeaderSize);
    AppendWord(bytes, sequence);
    AppendWord(bytes, 1);
    AppendWord(bytes, uint16_t(size >> 16));
    AppendWord(bytes, uint16_t(size & 0xFFFF));
    return bytes;
}

// A reply header: sequence number, result, third and fourth word.
inline QByteArray ReplyHeader(uint16_t sequence, uint16_t result, uint16_t third, uint16_t fourth)
{
    QByteArray bytes;
    bytes.reserve(kHeaderSize);
    AppendWord(bytes, sequence);
    AppendWord(bytes, result);
    AppendWord(bytes, third);
    AppendWord(bytes, fourth);
    return bytes;
}

} // namespace SimSessionWire
