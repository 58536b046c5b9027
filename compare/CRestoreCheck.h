#pragma once

#include "apps/CAppKeys.h"
#include "compare/CAppComparison.h"
#include "compare/CCompareJob.h"
#include "session/CJobEpilogue.h"
#include "session/CSessionRunner.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class CSocketTovi;
class QTemporaryDir;

// The proof of a Restore, once the machine is back from its restart: the application it runs is fetched and
// compared with the stored backup. The row ends "Ok. Restored backup #12." only when the two are the same,
// otherwise it fails with the first difference ("Differs from backup #12: - Night: dataset of 2 entries").
class CRestoreCheck : public QObject, public CJobEpilogue, public CSessionRunner
{
    Q_OBJECT

public:
    CRestoreCheck(QString storedPath, qint64 backupId, CAppKeys keys);
    ~CRestoreCheck() override;

    bool StartCheck(CMachine& machine, const Context& context, Done done) override;
    QString CheckingText() const override;
    void StopCheck() override;

    // The row's last text for a comparison of the backup (A) with what the machine runs (B).
    static QString Verdict(qint64 backupId, const CAppComparison::Result& result, bool& same);

    // A fetch that fails is tried again this often, this long apart: the machine may not be down yet when the
    // proof first finds it answering, and come back only a moment later.
    static constexpr int kFetchTries = 3;
    static constexpr int kRetryMs = 2000;

private:
    void Fetch();
    void Fetched();
    void Compared(const std::shared_ptr<const CAppComparison::Result>& result);
    void Finish(bool ok, const QString& text);

    void SetStatus(const CMachine*, const QString&) override {}
    void SetFailureStatus(const CMachine* machine, const QString& text) override;
    void AddProgress(int) override {}
    void CompleteProgress() override {}

    QString storedPath;
    qint64 backupId;
    CAppKeys keys;
    Done done;
    CMachine* machine = nullptr;
    Context context;
    int tries = 0;
    QTimer retry;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<CSocketTovi> session;
    QTimer timeoutCheck;
    QString failure; // the fetch's failure text
    CCompareJob compare;
};
