#include "session/CDownloadSink.h"

#include <QSaveFile>

CDownloadSink::CDownloadSink() = default;

CDownloadSink::~CDownloadSink()
{
    Discard();
}

void CDownloadSink::Begin(const QString& target)
{
    Discard();
    path = target;
    firstPiece = true;
}

bool CDownloadSink::Write(const char* data, qsizetype size, bool last)
{
    if (firstPiece) {
        file = std::make_unique<QSaveFile>(path);
        // Unbuffered: every piece is already one large write.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            error = file->errorString();
            return false;
        }
        firstPiece = false;
    }
    if (!file)
        return false;
    if ((size > 0 && file->write(data, size) != size) || (last && !file->commit())) {
        error = file->errorString();
        return false;
    }
    if (last)
        file.reset();
    return true;
}

void CDownloadSink::Discard()
{
    if (file) {
        file->cancelWriting();
        file.reset(); // removes the temporary file
    }
}

QString CDownloadSink::ErrorString() const
{
    return error;
}
