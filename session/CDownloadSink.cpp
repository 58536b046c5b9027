/*
 * Begin records the target and drops any unfinished earlier download through Discard. Write opens
 * the COutputFile on the first piece, appends each piece and commits on the last. The destructor
 * also calls Discard, so an uncommitted file never outlives the sink.
 */
#include "session/CDownloadSink.h"

#include "platform/COutputFile.h"

#include <QFileDevice>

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
        // A failed open leaves firstPiece set, so the next piece tries to open the file again.
        file = std::make_unique<COutputFile>(path);
        if (!file->Open(error)) {
            file.reset();
            return false;
        }
        firstPiece = false;
    }
    // After the last piece the file is reset, so a further Write without a new Begin returns
    // false.
    if (!file)
        return false;
    if (size > 0 && file->Device().write(data, size) != size) {
        error = file->Device().errorString();
        return false;
    }
    if (last && !file->Commit(error))
        return false;
    if (last)
        file.reset();
    return true;
}

void CDownloadSink::Discard()
{
    file.reset(); // removes the temporary file
}

QString CDownloadSink::ErrorString() const
{
    return error;
}
