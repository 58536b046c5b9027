#pragma once

#include "apps/CAppBrowserRow.h"
#include "apps/CAppKeys.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QThread;

// Reads the rows of a folder's application files on a worker thread and hands them to the owner's thread in
// batches, so that a folder of many or large files never stalls the window. A new Start, Stop or the
// destructor ends the running scan: no row of an ended scan arrives afterwards.
class CAppFolderScan : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultBatchSize = 16;
    static constexpr int kDefaultBatchMilliseconds = 100;

    explicit CAppFolderScan(const CAppKeys& keys = CAppKeys::Defaults(), QObject* parent = nullptr);
    ~CAppFolderScan() override;

    // The "*.zlk" files of the folder (case-blind, files only), in the order the file system lists them.
    static QStringList ListFiles(const QString& folder);

    // A batch is handed over when it holds this many rows or is this old, whichever comes first.
    void SetBatchLimits(int rows, int milliseconds);

    void Start(const QString& folder);
    void Stop();
    bool IsRunning() const { return running; }

signals:
    void RowsRead(const QList<CAppBrowserRow>& rows);
    // The scan read every file of its folder.
    void Finished();

private:
    void Deliver(quint64 generation, const QList<CAppBrowserRow>& rows, bool last);

    CAppKeys keys;
    int batchRows = kDefaultBatchSize;
    int batchMilliseconds = kDefaultBatchMilliseconds;
    quint64 generation = 0;
    bool running = false;
    std::unique_ptr<QThread> worker;
};
