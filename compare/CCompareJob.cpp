#include "compare/CCompareJob.h"

#include "compare/CAppReading.h"

#include <QMutex>
#include <QThread>
#include <vector>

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

// The workers' thread objects: each Start deletes those that have finished; at the program's end the rest
// get a moment to finish and are deleted.
class CWorkerThreads
{
public:
    ~CWorkerThreads()
    {
        for (QThread* thread : threads) {
            if (thread->wait(5000))
                delete thread;
        }
    }

    void Add(QThread* thread)
    {
        const QMutexLocker lock(&mutex);
        std::erase_if(threads, [](QThread* done) {
            if (!done->isFinished())
                return false;
            done->wait();
            delete done;
            return true;
        });
        threads.push_back(thread);
    }

private:
    QMutex mutex;
    std::vector<QThread*> threads;
};

CWorkerThreads& WorkerThreads()
{
    static CWorkerThreads threads;
    return threads;
}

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
    WorkerThreads().Add(worker);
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
