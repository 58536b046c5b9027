#pragma once

#include "session/SessionTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <array>

// Frames the device's replies out of a session's byte stream. It is told which reply is due (the step
// the last request set, its sequence number and request code) and is fed the bytes of each read; it
// answers what they gave. No length is trusted before it is checked against its limit.
//
// Its step says what the next bytes are taken as:
//   Idle      no reply is due (none awaited, or the awaited one is complete or rejected): dropped
//   Header    the 8-byte header of the awaited reply
//   Body      the rest of a reply of known length
//   FileData  the data of a file reply, handed on piece by piece
//   Skip      a reply that is not the awaited one, skipped by its own length
//
// A header answers the awaited request when its sequence number is the request's, or when its result
// word holds the request code. Any other header is a stray reply: when its sequence number is that of
// an earlier request of the connection (a late or repeated reply) it is skipped by the length that
// request's reply has; otherwise by the length the awaited reply's form gives it, and by its 8 bytes
// alone when that length is out of bounds.
//
// Framing depends only on the bytes and the requests sent, not on where the stream was cut into reads,
// with one exception for late bytes that are no reply at all (the tail of an earlier reply beyond its
// announced length, noise): they come in a segment of their own, ahead of the reply. When the bytes
// collected from earlier reads do not make the awaited header, or a stray of unknown sequence is being
// skipped, and a read begins with the awaited header, the earlier bytes are dropped and framing goes
// on from that read's start.
class CReplyFramer
{
public:
    enum class Step
    {
        Idle,
        Header,
        Body,
        FileData,
        Skip
    };

    // What a call of Feed gave.
    enum class Event
    {
        More,      // every byte given was taken; nothing complete yet
        Reply,     // the awaited reply is complete: Reply() holds it, header first
        FileBegun, // a file reply's header was accepted: FileSize() is known; size 0 is complete
        FileData,  // Piece() holds file data; the file is complete when FileRemaining() is 0
        Rejected   // the awaited reply announced a length beyond its limits; it and what follows is dropped
    };

    struct Result
    {
        Event event = Event::More;
        qsizetype used = 0; // bytes of the input taken
    };

    CReplyFramer();

    // A request was sent whose reply is framed by the step (Unawaited and the steps before a reply
    // expect nothing). Whatever was being framed is abandoned.
    void Expect(SessionStep step, quint16 sequence, quint16 requestCode);
    // A new connection: no reply due, and no earlier request known.
    void Reset();

    // Takes bytes of the stream up to the first event; readStart says that they begin a read. The
    // caller passes the rest of the read again, with readStart false.
    Result Feed(const char* data, qsizetype size, bool readStart);

    Step GetStep() const { return step; }
    // The awaited reply has wholly arrived (a Reply event, or a file reply's last byte).
    bool IsComplete() const { return complete; }
    // The awaited reply, header first, once complete.
    QByteArrayView Reply() const { return QByteArrayView(reply); }
    quint32 FileSize() const { return fileSize; }
    quint32 FileRemaining() const { return fileRemaining; }
    // The file data of the last FileData event; it points into the bytes given to Feed.
    QByteArrayView Piece() const { return piece; }
    // Stray replies skipped, and times framing went on from a read's start, since the last Reset.
    int StraysSkipped() const { return straysSkipped; }
    int Resynchronised() const { return resynchronised; }

private:
    // How a reply is framed, by the step that awaits it.
    enum class Form : quint8
    {
        None,  // no reply is read
        Sized, // info and command replies: the third word is the whole length, 8 to 4095
        Login, // 8 bytes when the third word is below 7, else 45
        Short, // 8 bytes
        File   // the 32-bit size after the result word, then that many bytes
    };

    // The step's reply form.
    static Form FormOf(SessionStep step);
    // The whole length of a reply of the form with this header; -1 when out of bounds.
    static qint64 LengthOf(Form form, const char* header);
    // The 8 bytes at header answer the awaited request.
    bool Answers(const char* header) const;
    // A read begins at data: answers whether what was collected or skipped before it is dropped, the
    // read beginning with the awaited header where the earlier bytes cannot lead to it.
    bool ResynchroniseAt(const char* data, qsizetype size);
    // Judges a complete header; answers the event it gives, More when framing goes on.
    Event JudgeHeader();
    void SkipStray();

    struct Sent
    {
        quint16 sequence = 0;
        Form form = Form::None;
    };

    Step step = Step::Idle;
    Form form = Form::None;
    quint16 sequence = 0;
    quint16 requestCode = 0;
    bool complete = false;
    QByteArray reply;         // header and body of the reply being framed
    qint64 replyLength = 0;   // its whole length once the header is judged
    qint64 skipRemaining = 0; // bytes of a stray reply still to skip
    bool skipKnown = false;   // the stray answers an earlier request, so its length is its own
    quint32 fileSize = 0;
    quint32 fileRemaining = 0;
    QByteArrayView piece;
    int straysSkipped = 0;
    int resynchronised = 0;
    // The connection's earlier requests that expected a reply, the last few of them.
    std::array<Sent, 16> sent{};
    int sentCount = 0; // how many entries of sent are filled
    int sentNext = 0;  // where the next one goes
};
