#pragma once

#include <QString>
#include <memory>

class COutputFile;

// The output file of a download, written as its pieces arrive. It is written beside its target under a
// temporary name and renamed onto the target only once every byte has arrived: a broken download leaves
// no partial file and keeps an existing one. A stranger's link at the target is not followed (COutputFile).
class CDownloadSink
{
public:
    CDownloadSink();
    ~CDownloadSink();

    // The next piece starts the file at path.
    void Begin(const QString& path);
    // Writes a piece (none for an empty file); the last one puts the file in place. False when the file
    // cannot be made, written or put in place.
    bool Write(const char* data, qsizetype size, bool last);
    // Drops a download not yet complete, with its temporary file.
    void Discard();
    // Why the last Write failed.
    QString ErrorString() const;

private:
    QString path;
    bool firstPiece = true;
    std::unique_ptr<COutputFile> file; // while a download is arriving
    QString error;
};
