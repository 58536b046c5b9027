#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

// One upload a simulated machine receives: the data chunks are written to "<target>.part" and the
// file is renamed onto the target when the empty end chunk arrives, so the target only ever holds a
// whole upload. An upload that breaks off leaves the target as it was.
class CSimUpload
{
public:
    enum class Kind
    {
        Update,      // "UPDATE": main firmware
        IoFirmware,  // "IOFIRMWARE"
        Application, // "APPLICATION"
    };

    enum class Result
    {
        More,     // the chunk was taken; the next one is due
        Complete, // the end chunk arrived and the file is in place
        Refused,  // the upload broke off (`Error` says why) and was dropped
    };

    CSimUpload() = default;
    ~CSimUpload();
    CSimUpload(const CSimUpload&) = delete;
    CSimUpload& operator=(const CSimUpload&) = delete;

    // The kind named by a begin-upload payload: its ASCII text up to the NUL, exactly.
    static bool KindFromPayload(QByteArrayView payload, Kind& kind);
    static QString KindName(Kind kind);

    // Starts an upload of at most `maximum` bytes into the target path; a running one is dropped.
    bool Begin(Kind kind, const QString& target, qint64 maximum, QString& error);
    bool Active() const { return file.isOpen(); }
    Kind GetKind() const { return kind; }
    qint64 Received() const { return received; }
    int Chunks() const { return chunks; }
    const QString& Target() const { return target; }

    // Takes one data chunk; an empty one ends the upload.
    Result Append(QByteArrayView data);
    const QString& Error() const { return error; }
    // Drops an upload under way.
    void Abort();

private:
    Kind kind = Kind::Update;
    QFile file;
    QString target;
    qint64 maximum = 0;
    qint64 received = 0;
    int chunks = 0;
    QString error;
};
