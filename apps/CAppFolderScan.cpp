#include "apps/CAppFolderScan.h"

#include "apps/AppsLog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

CAppFolderScan::CAppFolderScan(const CAppKeys& appKeys, QObject* parent) : QObject(parent), keys(appKeys)
{
    qRegisterMetaType<CAppBrowserRow>();
    qRegisterMetaType<QList<CAppBrowserRow>>();
}

CAppFolderScan::~CAppFolderScan()
{
    Stop();
}

QStringList CAppFolderScan::ListFiles(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    const QDir dir(folder);
    QStringList paths;
    const QStringList names =
        dir.entryList({QStringLiteral("*.zlk")}, QDir::Files | QDir::Hidden, QDir::Unsorted);
    paths.reserve(names.size());
    for (const QString& name : names)
        paths << dir.filePath(name);
    return paths;
}

void CAppFolderScan::SetBatchLimits(int rows, int milliseconds)
{
    batchRows = qMax(1, rows);
    batchMilliseconds = qMax(0, milliseconds);
}

void CAppFolderScan::Start(const QString& folder)
{
    Stop();
    running = true;
    const quint64 current = ++generation;
    worker.reset(QThread::create(
        [this, current, folder, appKeys = keys, rowsLimit = batchRows, timeLimit = batchMilliseconds] {
            QThread* self = QThread::currentThread();
            QList<CAppBrowserRow> batch;
            QElapsedTimer age;
            age.start();
            for (const QString& path : ListFiles(folder)) {
                if (self->isInterruptionRequested())
                    return;
                batch << CAppBrowserRow::Read(path, appKeys);
                if (batch.size() >= rowsLimit || age.elapsed() >= timeLimit) {
                    QMetaObject::invokeMethod(
                        this, [this, current, rows = std::move(batch)] { Deliver(current, rows, false); },
                        Qt::QueuedConnection);
                    batch = {};
                    age.restart();
                }
            }
            if (!self->isInterruptionRequested())
                QMetaObject::invokeMethod(
                    this, [this, current, rows = std::move(batch)] { Deliver(current, rows, true); },
                    Qt::QueuedConnection);
        }));
    worker->start();
    qCDebug(lcApps) << "scanning" << folder;
}

void CAppFolderScan::Stop()
{
    ++generation;
    running = false;
    if (worker) {
        worker->requestInterruption();
        worker->wait();
        worker.reset();
    }
}

void CAppFolderScan::Deliver(quint64 scan, const QList<CAppBrowserRow>& rows, bool last)
{
    if (scan != generation)
        return;
    if (!rows.isEmpty())
        emit RowsRead(rows);
    if (last && scan == generation) {
        running = false;
        emit Finished();
    }
}
