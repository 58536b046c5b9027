/*
 * Checks a restore by fetching back what the machine now runs and comparing it with the stored
 * backup. StartCheck makes a temporary folder and calls Fetch, which runs a backup session against
 * the one machine. Fetched retries a failed fetch up to kFetchTries times, then starts the
 * comparison job, whose Compared slot turns the result into a verdict. Every outcome reaches the
 * caller through Finish, which calls done at most once; StopCheck clears done so a stopped check
 * reports nothing.
 */
#include "compare/CRestoreCheck.h"

#include "compare/CDiffReport.h"
#include "session/CBackupJob.h"
#include "session/CRunFileNames.h"
#include "session/CSocketTovi.h"

#include <QTemporaryDir>

CRestoreCheck::CRestoreCheck(QString storedPath, qint64 backupId, CAppKeys keys)
    : storedPath(std::move(storedPath)), backupId(backupId), keys(std::move(keys))
{
    // This timer polls the session's timeout check while a fetch runs; Fetched stops it.
    connect(&timeoutCheck, &QTimer::timeout, this, [this] {
        if (session)
            session->CheckTimeout();
    });
    connect(&compare, &CCompareJob::Finished, this, &CRestoreCheck::Compared);
    retry.setSingleShot(true);
    connect(&retry, &QTimer::timeout, this, &CRestoreCheck::Fetch);
}

CRestoreCheck::~CRestoreCheck()
{
    StopCheck();
}

QString CRestoreCheck::CheckingText() const
{
    return QStringLiteral("Back. Comparing what it runs with backup #%1...").arg(backupId);
}

bool CRestoreCheck::StartCheck(CMachine& checked, const Context& runContext, Done whenDone)
{
    done = std::move(whenDone);
    machine = &checked;
    context = runContext;
    tries = 0;
    folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) {
        // Told from the event loop, as every verdict is.
        QMetaObject::invokeMethod(
            this,
            [this] { Finish(false, QStringLiteral("Restored, but no temporary folder to fetch it into")); },
            Qt::QueuedConnection);
        // Returns true even here, because the failure is reported through done like any other
        // verdict.
        return true;
    }
    Fetch();
    return true;
}

void CRestoreCheck::Fetch()
{
    ++tries;
    failure.clear();
    // A new session is made for each try. Queuing the finished signal lets Fetched reset the
    // session outside the session's own call.
    session = std::make_unique<CSocketTovi>(*this);
    session->SetPort(context.port);
    session->SetTimeouts(context.timeouts);
    session->SetPassword(context.password);
    session->SetOperation(SessionOperation::Backup);
    session->SetBackupFolder(folder->path());
    session->SetJob(
        std::make_unique<CBackupJob>(folder->path(), CBackupJob::Clock(), std::make_shared<CRunFileNames>()));
    session->Enqueue(CMachineList{machine});
    connect(session.get(), &CSocketTovi::finished, this, &CRestoreCheck::Fetched, Qt::QueuedConnection);
    // The poll period is the context's checkPeriod held between 10 and 500 ms: 5 gives 10 and 2000
    // gives 500.
    timeoutCheck.start(qBound(10, context.timeouts.checkPeriod, 500));
    session->ConnectNext(0);
}

void CRestoreCheck::StopCheck()
{
    done = nullptr;
    timeoutCheck.stop();
    retry.stop();
    compare.Stop();
    if (session)
        session->Close();
}

void CRestoreCheck::SetFailureStatus(const CMachine*, const QString& text)
{
    failure = text;
}

void CRestoreCheck::Fetched()
{
    timeoutCheck.stop();
    const QString fetched = session ? session->OutputPath() : QString();
    session.reset();
    // A reported failure and an empty output path both count as a failed fetch. A retry happens
    // only while done is set, so a stopped check does not retry.
    if (!failure.isEmpty() || fetched.isEmpty()) {
        if (tries < kFetchTries && done) {
            retry.start(kRetryMs);
            return;
        }
        Finish(false, QStringLiteral("Restored, but what it runs could not be fetched: %1")
                          .arg(failure.isEmpty() ? QStringLiteral("no file") : failure));
        return;
    }
    compare.Start(storedPath, fetched, keys);
}

QString CRestoreCheck::Verdict(qint64 backupId, const CAppComparison::Result& result, bool& same)
{
    same = result.Same();
    if (same)
        return QStringLiteral("Ok. Restored backup #%1.").arg(backupId);
    int count = 0;
    const CAppDifference* first = nullptr;
    for (const CAppDifference& difference : result.differences) {
        if (difference.kind == DiffKind::Same)
            continue;
        ++count;
        if (!first)
            first = &difference;
    }
    // Only the first difference is named, e.g. "Differs from backup #7: ~ 12 Main.Press.Speed: 10
    // -> 12 (3 differences)".
    QString text = QStringLiteral("Differs from backup #%1: %2 %3")
                       .arg(backupId)
                       .arg(CAppDifference::Sign(first->kind))
                       .arg(CDiffReport::DifferenceText(*first));
    if (count > 1)
        text += QStringLiteral(" (%1 differences)").arg(count);
    return text;
}

void CRestoreCheck::Compared(const std::shared_ptr<const CAppComparison::Result>& result)
{
    folder.reset(); // the fetched copy has served
    bool same = false;
    const QString text = Verdict(backupId, *result, same);
    Finish(same, text);
}

void CRestoreCheck::Finish(bool ok, const QString& text)
{
    if (done) {
        // done is moved out and cleared before the call, so a callback that starts or stops a
        // check cannot be called twice.
        Done call = std::move(done);
        done = nullptr;
        call(ok, text);
    }
}
