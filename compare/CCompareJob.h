#pragma once

#include "apps/CAppKeys.h"
#include "compare/CAppComparison.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

// Reads two application files and compares them on a worker thread, then hands the result to the owner's
// thread. Stop and the destructor end the run at once without waiting: the worker is told to stop, gives up
// inside the section it is decoding, and its result is dropped. The worker shares nothing with this object
// but a channel it holds itself, so it may outlive it.
class CCompareJob : public QObject
{
    Q_OBJECT

public:
    explicit CCompareJob(QObject* parent = nullptr) : QObject(parent) {}
    ~CCompareJob() override;

    void Start(const QString& pathA, const QString& pathB, const CAppKeys& keys,
               const CCompareOptions& options = {});
    void Stop();
    bool IsRunning() const { return channel != nullptr; }

    // The workers that have not yet returned, ended runs included (for tests).
    static int WorkersRunning();

signals:
    void Finished(std::shared_ptr<const CAppComparison::Result> result);

private:
    struct Channel;

    std::shared_ptr<Channel> channel; // of the running comparison
};
