#include "session/CUploadSource.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <sys/stat.h>

namespace {

// Upload chunks read from the file in one go: 128,000 bytes of 4,000-byte chunks.
constexpr qint64 kChunksPerBlock = 32;

qint64 ModificationTime(const struct stat& info)
{
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

} // namespace

CUploadSource::CUploadSource() = default;
CUploadSource::~CUploadSource() = default;

bool CUploadSource::OpenFile(const QString& path)
{
    Close();
    // Only a regular file is opened: opening a pipe for reading would wait for a writer.
    if (!QFileInfo(path).isFile())
        return false;
    auto opened = std::make_unique<QFile>(path);
    struct stat info = {};
    if (!opened->open(QIODevice::ReadOnly | QIODevice::Unbuffered) || ::fstat(opened->handle(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return false;
    file = std::move(opened);
    size = info.st_size;
    fileTime = ModificationTime(info);
    return true;
}

void CUploadSource::SetImage(const QByteArray& bytes)
{
    Close();
    image = bytes;
    hasImage = true;
    size = bytes.size();
}

void CUploadSource::Close()
{
    file.reset();
    image.clear();
    hasImage = false;
    block.clear();
    blockOffset = 0;
    size = 0;
}

bool CUploadSource::Unchanged() const
{
    struct stat info = {};
    return file && ::fstat(file->handle(), &info) == 0 && info.st_size == size &&
           ModificationTime(info) == fileTime;
}

CUploadSource::Status CUploadSource::Chunk(qint64 offset, qint64 length, qint64 chunk, qint64 end,
                                           const char*& data)
{
    data = nullptr;
    if (offset < 0 || length < 0)
        return Status::ReadError;
    if (hasImage) {
        if (offset + length > image.size())
            return Status::ReadError;
        data = image.constData() + offset;
        return Status::Ok;
    }
    if (!file)
        return Status::NotOpen;
    // A block holds whole chunks; one that has not the asked bytes whole is read anew from the offset.
    if (offset < blockOffset || offset + length > blockOffset + block.size()) {
        const Status status =
            ReadBlock(offset, std::max(length, std::min(end - offset, chunk * kChunksPerBlock)));
        if (status != Status::Ok)
            return status;
    }
    data = block.constData() + (offset - blockOffset);
    return Status::Ok;
}

CUploadSource::Status CUploadSource::ReadBlock(qint64 offset, qint64 wanted)
{
    // Chunks are read a block at a time, a few dozen system calls fewer than as many chunks read one by
    // one. The file is checked before and after each read, so that no block mixes bytes of two versions.
    if (!Unchanged())
        return Status::FileChanged;
    block.resize(qsizetype(wanted));
    blockOffset = offset;
    qint64 got = 0;
    if (file->seek(offset)) {
        while (got < wanted) {
            const qint64 read = file->read(block.data() + got, wanted - got);
            if (read <= 0)
                break;
            got += read;
        }
    }
    const Status status = !Unchanged() ? Status::FileChanged : got < wanted ? Status::ReadError : Status::Ok;
    if (status != Status::Ok)
        block.clear();
    return status;
}
