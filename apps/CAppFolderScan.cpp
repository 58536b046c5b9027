#include "apps/CAppFolderScan.h"

#include "apps/AppsLog.h"
#include "base/CWorkerThreads.h"

#include <QDir>
#include <QThread>

// What a scan and its worker share. The worker posts to the owner only under the mutex and only while
// owner is set; Stop clears owner under the same mutex, so nothing is posted to an object that is gone.
struct CAppFolderScan::Channel
{
    std::atomic<bool> stop{false};
    QMutex mutex;
    CAppFolderScan* owner = nullptr; // guarded by mutex; null once the scan has ended
    QList<CAppBrowserRow> rows;      // guarded: read, not yet handed over
    bool finished = false;           // guarded: every file was read
    bool drainPosted = false;        // guarded: a Drain is on its way to the owner
};

namespace {

std::atomic<int> workersRunning{0};

} // namespace

int CAppFolderScan::WorkersRunning()
{
    return workersRunning.load();
}

CAppFolderScan::CAppFolderScan(const CAppKeys& appKeys, QObject* parent)
    : QObject(parent), keys(appKeys),
      reader([](const QString& path, const CAppKeys& k, const std::atomic<bool>& stop) {
          return CAppBrowserRow::Read(path, k, &stop);
      })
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

void CAppFolderScan::SetRowReader(RowReader newReader)
{
    reader = std::move(newReader);
}

void CAppFolderScan::Start(const QString& folder)
{
    Stop();
    channel = std::make_shared<Channel>();
    channel->owner = this;
    // Nothing here waits for the worker; its thread object is deleted once it has finished.
    ++workersRunning;
    QThread* worker = QThread::create([channel = channel, folder, appKeys = keys, rowReader = reader] {
        Work(channel, folder, appKeys, rowReader);
        --workersRunning;
    });
    CWorkerThreads::Shared().Add(worker);
    worker->start();
    qCDebug(lcApps) << "scanning" << folder;
}

void CAppFolderScan::Stop()
{
    if (!channel)
        return;
    channel->stop = true;
    {
        const QMutexLocker lock(&channel->mutex);
        channel->owner = nullptr;
        channel->rows.clear();
    }
    channel.reset();
}

void CAppFolderScan::Work(const std::shared_ptr<Channel>& channel, const QString& folder,
                          const CAppKeys& keys, const RowReader& reader)
{
    // Posts a Drain unless one is on its way; false when the scan has ended.
    const auto post = [&channel]() {
        if (!channel->owner)
            return false;
        if (!std::exchange(channel->drainPosted, true)) {
            CAppFolderScan* owner = channel->owner;
            QMetaObject::invokeMethod(
                owner, [owner, channel] { owner->Drain(channel); }, Qt::QueuedConnection);
        }
        return true;
    };
    for (const QString& path : ListFiles(folder)) {
        if (channel->stop)
            return;
        CAppBrowserRow row = reader(path, keys, channel->stop);
        const QMutexLocker lock(&channel->mutex);
        if (channel->stop)
            return;
        channel->rows << std::move(row);
        if (!post())
            return;
    }
    const QMutexLocker lock(&channel->mutex);
    channel->finished = true;
    post();
}

void CAppFolderScan::Drain(const std::shared_ptr<Channel>& from)
{
    // A Drain of an ended scan may still arrive: it hands over nothing.
    if (from != channel)
        return;
    QList<CAppBrowserRow> rows;
    bool finished = false;
    {
        const QMutexLocker lock(&from->mutex);
        rows.swap(from->rows);
        finished = from->finished;
        from->drainPosted = false;
    }
    if (!rows.isEmpty())
        emit RowsRead(rows);
    // A slot may have ended or restarted the scan.
    if (finished && from == channel) {
        channel.reset();
        emit Finished();
    }
}
