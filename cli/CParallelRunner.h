#pragma once

#include "machines/CIpAddress.h"
#include "session/CSessionLauncher.h"
#include "session/CSessionRunner.h"
#include "session/SessionProtocol.h"
#include "session/SessionTypes.h"

#include <QList>
#include <QString>
#include <cstdio>

class CMachine;

// Runs a command's machines in up to N sessions at once, all in one local event
// loop with no window: machine i is served by session i mod N, each session one
// machine after another. Every status change of a machine's row is one line on
// the stream ("198.18.1.7  Sending App.").
class CParallelRunner : public CSessionRunner, public CSessionLauncher
{
public:
    struct Row
    {
        const CMachine* machine = nullptr; // none once a failure status detached the row
        CIpAddress address;
        QString status;
        bool failed = false;
    };

    explicit CParallelRunner(int jobs, std::FILE* stream = stderr);

    void SetPort(quint16 value) { port = value; }
    void SetTimeouts(const SessionTimeouts& value) { timeouts = value; }
    int Jobs() const { return jobs; }

    bool Run(const CMachineList& machines, const QString& password, const Configure& configure) override;

    void SetStatus(const CMachine* machine, const QString& text) override;
    void SetFailureStatus(const CMachine* machine, const QString& text) override;
    void AddProgress(int units) override { Q_UNUSED(units); }
    void CompleteProgress() override {}

    // The last row of the machine at the address, over every run; none when it
    // was never queued.
    const Row* LastRow(CIpAddress address) const;

private:
    Row* FindRow(const CMachine* machine);
    void Print(const Row& row);

    int jobs;
    std::FILE* stream;
    quint16 port = SessionProtocol::kPort;
    SessionTimeouts timeouts;
    QList<Row> rows;
    qsizetype firstRow = 0;
};
