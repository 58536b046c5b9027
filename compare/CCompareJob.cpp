#include "compare/CCompareJob.h"

#include "base/CWorkerThreads.h"
#include "compare/CAppReading.h"

#include <QThread>

// What a job and its worker share. The worker posts to the owner only under the mutex and only while owner
// is set; Stop clears owner under the same mutex, so nothing is posted to an object that is gone.
struct CCompareJob::Channel
{
    std::atomic<bool> stop{false};
    QMutex mutex;
    CCompareJob* owner = nullptr; // guarded by mutex
};

namespace {

std::atomic<int> workersRunning{0};

} // namespace

CCompareJob::~CCompareJob()
{
    Stop();
}

int CCompareJob::WorkersRunning()
{
    return workersRunning.load();
}

void CCompareJob::Start(const QString& pathA, const QString& pathB, const CAppKeys& keys,
                        const CCompareOptions& options)
{
    Stop();
    channel = std::make_shared<Channel>();
    channel->owner = this;
    ++workersRunning;
    QThread* worker = QThread::create([channel = channel, pathA, pathB, keys, options] {
        CAppReading a(keys), b(keys);
        CAppReading::ReadPair(a, pathA, b, pathB, &channel->stop);
        if (!channel->stop) {
            auto result =
                std::make_shared<const CAppComparison::Result>(CAppComparison::Compare(a, b, options));
            const QMutexLocker lock(&channel->mutex);
            if (CCompareJob* owner = channel->owner) {
                QMetaObject::invokeMethod(
                    owner,
                    [owner, channel, result] {
                        if (owner->channel != channel)
                            return; // a run that was stopped or replaced
                        owner->channel.reset();
                        emit owner->Finished(result);
                    },
                    Qt::QueuedConnection);
            }
        }
        --workersRunning;
    });
    CWorkerThreads::Shared().Add(worker);
    worker->start();
}

void CCompareJob::Stop()
{
    if (!channel)
        return;
    channel->stop = true;
    {
        const QMutexLocker lock(&channel->mutex);
        channel->owner = nullptr;
    }
    channel.reset();
}
