#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

// One request as the machine receives it.
struct SimRequest
{
    uint16_t sequence = 0;
    uint16_t code = 0;
    uint16_t parameter = 0;
    QByteArray payload;
};

// The machine's framing of the request stream. The client is untrusted input: every length is
// checked before a byte is kept, and a request longer than the protocol allows ends the stream.
//
// A request is an 8-byte header (sequence, code, length, parameter) and a payload. The length field
// counts the whole request, header included, except in a data chunk, where it counts the data only.
class CSimRequestReader
{
public:
    enum class Result
    {
        NeedMore, // the bytes fed so far hold no whole request
        Request,  // a whole request is ready in `request`
        Invalid,  // the stream breaks the framing; `error` says how. The reader stays invalid.
    };

    // Takes the bytes received; they are kept until Next() has consumed them.
    void Feed(QByteArrayView bytes);
    // The next whole request from what was fed.
    Result Next(SimRequest& request);
    const QString& Error() const { return error; }

private:
    enum class Step
    {
        Header,  // 8 header bytes due
        Payload, // `payloadDue` payload bytes due
        Broken,
    };

    QByteArray buffer;
    qsizetype position = 0; // first byte not yet consumed
    Step step = Step::Header;
    int payloadDue = 0;
    SimRequest pending;
    QString error;
};
