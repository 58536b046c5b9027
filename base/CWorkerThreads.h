#pragma once

#include <QMutex>
#include <vector>

class QThread;

// The thread objects of detached workers (the application browser's scan, the comparison). Nothing waits for
// a worker while the program runs: each Add deletes the ones that have finished, and at the program's end the
// rest get a moment to finish and are deleted, so that none is left behind whether or not an event loop ran
// after it finished.
class CWorkerThreads
{
public:
    static CWorkerThreads& Shared();

    ~CWorkerThreads();
    void Add(QThread* thread);
    // Waits up to 5 s for each worker and deletes the ones that finished; the application object's end
    // calls it too.
    void WaitForAll();

private:
    QMutex mutex;
    std::vector<QThread*> threads;
    bool waitRegistered = false;
};
