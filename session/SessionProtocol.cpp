/*
 * Encodes and decodes the session protocol's 8-byte headers and turns complete replies into
 * verdicts. Header and WriteHeader lay out four 16-bit words high byte first. Word and Long read
 * numbers back from a raw pointer and assume the bytes are there, so the login, upload and accept
 * readers check the reply against kHeaderSize first. ReadMachineDescription hands the payload to
 * the XML parser and fills the machine record only when parsing succeeds.
 */
#include "session/SessionProtocol.h"

#include "base/CGXml.h"
#include "base/TextCodec.h"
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
    // Example: sequence 0x1234 gives out[0] = 0x12 and out[1] = 0x34, and the code takes bytes 2
    // and 3.
    const quint16 words[4] = {sequence, code, length, parameter};
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = char(words[i] >> 8);
        out[2 * i + 1] = char(words[i] & 0xFF);
    }
}

quint16 Word(const char* data, int index)
{
    // index counts words, not bytes: index 2 reads bytes 4 and 5.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data) + 2 * index;
    return quint16((bytes[0] << 8) | bytes[1]);
}

quint32 Long(const char* data, int offset)
{
    // Unlike Word, offset is in bytes.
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

bool ReadMachineDescription(QByteArrayView reply, CMachine& machine, QString& error)
{
    constexpr int kParserErrorSize = 256;
    // A reply no longer than the header has no payload, so an empty view goes to the parser.
    QByteArrayView payload = reply.size() > kHeaderSize ? reply.sliced(kHeaderSize) : QByteArrayView();
    const qsizetype end = payload.indexOf('\0');
    // Anything after the first NUL is dropped before decoding.
    if (end >= 0)
        payload.truncate(end);
    CGXml document;
    // Cleared first so that a text from an earlier call is not taken for this parse's error.
    error.clear();
    const int parsed = document.ParseText(u"TOVI", FromUtf8(payload), error, kParserErrorSize, u"TOVI");
    if (parsed != XmlOk || !document.GetRoot()) {
        // The parser may fail without any text, so a general message fills the gap.
        if (error.isEmpty())
            error = QStringLiteral("The machine's description could not be read");
        return false;
    }
    // The record is touched only after a successful parse.
    machine.ReadElement(*document.GetRoot());
    return true;
}

LoginVerdict ReadLoginReply(QByteArrayView reply, quint16& level)
{
    if (reply.size() < kHeaderSize)
        return LoginVerdict::Refused;
    // level is set before the result is checked, so a refused reply still reports it.
    level = Word(reply.data(), 2);
    if (Word(reply.data(), 1) == 0)
        return LoginVerdict::Refused;
    // Example: level 16 gives TooOld, and level 17 gives Accepted.
    return level < kMinProtocolLevel ? LoginVerdict::TooOld : LoginVerdict::Accepted;
}

UploadVerdict ReadUploadReply(QByteArrayView reply, bool endSent, quint16& errorCode)
{
    if (reply.size() < kHeaderSize)
        return UploadVerdict::NotConfirmed;
    // errorCode is written only on a refusal, and otherwise keeps the caller's value.
    const quint16 status = Word(reply.data(), 2);
    if (status == kUploadRefused) {
        errorCode = Word(reply.data(), 3);
        return UploadVerdict::Refused;
    }
    if (status == kUploadComplete)
        return UploadVerdict::Complete;
    // After the end marker there is nothing left to send: any other answer leaves the upload unconfirmed.
    return endSent ? UploadVerdict::NotConfirmed : UploadVerdict::SendNext;
}

bool IsAccepted(QByteArrayView reply)
{
    // A reply shorter than the header counts as not accepted.
    return reply.size() >= kHeaderSize && Word(reply.data(), 1) != 0;
}

} // namespace SessionProtocol
