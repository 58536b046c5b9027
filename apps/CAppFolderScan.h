#pragma once

#include "apps/CAppBrowserRow.h"
#include "apps/CAppKeys.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

// Reads the rows of a folder's application files on a worker thread and hands each row to the owner's
// thread as soon as its file is read (rows read while the owner is busy arrive together). A new Start,
// Stop or the destructor ends the running scan at once, without waiting for the file being read: the
// worker is told to stop, gives up inside that file's decoding at its next check, and its rows are
// dropped. The worker shares nothing with this object but a channel it holds itself, so it may outlive it.
class CAppFolderScan : public QObject
{
    Q_OBJECT

public:
    // Reads one file's row; `stop` is set when the scan has ended (the row is then dropped).
    using RowReader = std::function<CAppBrowserRow(const QString& path, const CAppKeys& keys,
                                                   const std::atomic<bool>& stop)>;

    explicit CAppFolderScan(const CAppKeys& keys = CAppKeys::Defaults(), QObject* parent = nullptr);
    ~CAppFolderScan() override;

    // The "*.zlk" files of the folder (case-blind, files only), in the order the file system lists them.
    static QStringList ListFiles(const QString& folder);

    // Replaces the reading of a row (CAppBrowserRow::Read), for the next Start.
    void SetRowReader(RowReader reader);

    // The workers of all scans that have not yet returned, ended scans included (for tests).
    static int WorkersRunning();

    void Start(const QString& folder);
    void Stop();
    bool IsRunning() const { return channel != nullptr; }

signals:
    void RowsRead(const QList<CAppBrowserRow>& rows);
    // The scan read every file of its folder.
    void Finished();

private:
    struct Channel;

    static void Work(const std::shared_ptr<Channel>& channel, const QString& folder, const CAppKeys& keys,
                     const RowReader& reader);
    // On the owner's thread: hands over the rows the worker has read so far.
    void Drain(const std::shared_ptr<Channel>& from);

    CAppKeys keys;
    RowReader reader;
    std::shared_ptr<Channel> channel; // of the running scan
};
