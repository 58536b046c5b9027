#include "base/CWorkerThreads.h"

#include <QThread>

CWorkerThreads& CWorkerThreads::Shared()
{
    static CWorkerThreads threads;
    return threads;
}

CWorkerThreads::~CWorkerThreads()
{
    for (QThread* thread : threads) {
        if (thread->wait(5000))
            delete thread;
    }
}

void CWorkerThreads::Add(QThread* thread)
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
