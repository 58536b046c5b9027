#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class QFile;

// The bytes of an upload: a file read through one descriptor held from the upload's begin to its end, so
// that the bytes sent are those of the file the upload began with even when it is replaced or removed
// meanwhile, or bytes prepared in memory. A file changed in place is seen by its size and modification
// time, checked around every read.
class CUploadSource
{
public:
    enum class Status
    {
        Ok,
        NotOpen,     // no file or image is held
        FileChanged, // the file's size or modification time is not what it was at the begin
        ReadError    // the file or image holds fewer bytes than asked for
    };

    CUploadSource();
    ~CUploadSource();

    // Holds the file; false (nothing held) when it is not a regular file or cannot be opened.
    bool OpenFile(const QString& path);
    // Holds bytes prepared in memory.
    void SetImage(const QByteArray& image);
    // Lets go of the file or image.
    void Close();
    // The file's size when it was opened, or the image's.
    qint64 Size() const { return size; }

    // The size bytes at offset, valid until the next call: read ahead from the file in blocks of
    // chunksPerBlock chunks of chunk bytes (never past end), so that most chunks cost no system call.
    Status Chunk(qint64 offset, qint64 size, qint64 chunk, qint64 end, const char*& data);

private:
    // The file is still the one opened (size and modification time).
    bool Unchanged() const;
    Status ReadBlock(qint64 offset, qint64 wanted);

    std::unique_ptr<QFile> file;
    qint64 fileTime = 0; // modification time (ns) when opened
    qint64 size = 0;
    QByteArray image;
    bool hasImage = false;
    QByteArray block; // bytes of the file read ahead, from blockOffset on
    qint64 blockOffset = 0;
};
