#include "base/CWorkerThreads.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Workers use Qt's services (a database connection, the event dispatcher): the ones still running when the
// application object goes are waited for while it still exists, not after.
void WaitBeforeTheApplicationGoes()
{
    CWorkerThreads::Shared().WaitForAll();
}

} // namespace

CWorkerThreads& CWorkerThreads::Shared()
{
    static CWorkerThreads threads;
    return threads;
}

CWorkerThreads::~CWorkerThreads()
{
    WaitForAll();
}

void CWorkerThreads::WaitForAll()
{
    std::vector<QThread*> running;
    {
        const QMutexLocker lock(&mutex);
        running.swap(threads);
    }
    for (QThread* thread : running) {
        if (thread->wait(5000))
            delete thread;
    }
}

void CWorkerThreads::Add(QThread* thread)
{
    const QMutexLocker lock(&mutex);
    if (!waitRegistered && QCoreApplication::instance()) {
        qAddPostRoutine(WaitBeforeTheApplicationGoes);
        waitRegistered = true;
    }
    std::erase_if(threads, [](QThread* done) {
        if (!done->isFinished())
            return false;
        done->wait();
        delete done;
        return true;
    });
    threads.push_back(thread);
}
