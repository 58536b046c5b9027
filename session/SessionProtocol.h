#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

class CMachine;

// Facts of the machines' TCP session protocol. Every multi-byte number on the wire is big-endian.
namespace SessionProtocol {

constexpr quint16 kPort = 38254;
constexpr int kHeaderSize = 8;
constexpr int kReceiveBufferSize = 16384; // a reply other than a file must fit
constexpr int kMaxInfoReply = 4095;       // info and command replies, header included
constexpr int kLongLoginReply = 45;       // login reply of a device whose level is 7 or more
constexpr int kLongLoginLevel = 7;
constexpr int kMinProtocolLevel = 17; // levels up to 16 are firmware before v4
constexpr int kSmallChunk = 1024;     // upload chunk of the boards K101, K202, K303
constexpr int kLargeChunk = 4000;     // upload chunk of every other machine

// Request codes.
enum Request : quint16
{
    GetLog = 9,
    Login = 16,
    RuntimeControl = 18,
    BeginUpload = 19,
    DataChunk = 20,
    GetFile = 27,
    Info = 29,
    XmlCommand = 35
};

// Runtime-control parameters.
enum Runtime : quint16
{
    StopRuntime = 0,
    RestartClearTotals = 1,
    RestartAfterFirmware = 2,
    RestartPlain = 3,
    RestartCommand = 4,
    InstallUploaded = 5,
    StartIoUpgrade = 6
};

// Upload status (third word of an upload reply): 0 refused, 2 complete, else send the next chunk.
constexpr quint16 kUploadRefused = 0;
constexpr quint16 kUploadComplete = 2;

// An 8-byte header: sequence, code (or result), length, parameter.
QByteArray Header(quint16 sequence, quint16 code, quint16 length, quint16 parameter);
// The same header written to the first 8 bytes at out.
void WriteHeader(char* out, quint16 sequence, quint16 code, quint16 length, quint16 parameter);
quint16 Word(const char* data, int index);  // the index-th big-endian 16-bit word
quint32 Long(const char* data, int offset); // a big-endian 32-bit number

// Upload chunk size for a machine's board model.
int ChunkSize(int boardModel);

// Reading complete replies (header first), as the framer hands them on.

// An info reply: the payload up to its first NUL (or its end) is parsed as a document with root TOVI
// and fills the record. False with the parser's text when it does not parse; the record is then left
// as it was.
bool ReadMachineDescription(QByteArrayView reply, CMachine& machine, QString& error);

enum class LoginVerdict
{
    Accepted,
    Refused, // result 0: the password was refused
    TooOld   // a protocol level below kMinProtocolLevel
};
// A login reply; level gets the device's protocol level.
LoginVerdict ReadLoginReply(QByteArrayView reply, quint16& level);

enum class UploadVerdict
{
    SendNext,    // send the next chunk (or the end marker)
    Complete,    // the device has the whole file
    Refused,     // status 0: errorCode gets the fourth word
    NotConfirmed // the end marker was sent and the device did not say complete
};
// An upload reply; endSent says whether the end marker has gone out.
UploadVerdict ReadUploadReply(QByteArrayView reply, bool endSent, quint16& errorCode);

// A stop, restart, install or command reply: the result word is not 0.
bool IsAccepted(QByteArrayView reply);

} // namespace SessionProtocol
