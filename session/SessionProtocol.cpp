#include "session/SessionProtocol.h"

#include "machines/CMachine.h"

namespace SessionProtocol {

QByteArray Header(quint16 sequence, quint16 code, quint16 length, quint16 parameter)
{
    QByteArray bytes(kHeaderSize, Qt::Uninitialized);
    WriteHeader(bytes.data(), sequence, code, length, parameter);
    return bytes;
}

void WriteHeader(char* out, quint16 sequence, quint16 code, quint16 length, quint16 parameter)
{
    const quint16 words[4] = {sequence, code, length, parameter};
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = char(words[i] >> 8);
        out[2 * i + 1] = char(words[i] & 0xFF);
    }
}

quint16 Word(const char* data, int index)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data) + 2 * index;
    return quint16((bytes[0] << 8) | bytes[1]);
}

quint32 Long(const char* data, int offset)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data) + offset;
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | bytes[3];
}

int ChunkSize(int boardModel)
{
    return boardModel == CMachine::BoardK101 || boardModel == CMachine::BoardK202 ||
                   boardModel == CMachine::BoardK303
               ? kSmallChunk
               : kLargeChunk;
}

} // namespace SessionProtocol
