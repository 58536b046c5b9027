/*
 * Counts over the report's machine rows: those answering, those whose compliance differs, and
 * those without a recent enough backup.
 */
#include "report/CFleetReport.h"

#include <algorithm>

int CFleetReport::AnsweringCount() const
{
    return int(std::count_if(machines.begin(), machines.end(), [](const Machine& m) { return m.answering; }));
}

int CFleetReport::NonCompliantCount() const
{
    return int(std::count_if(machines.begin(), machines.end(),
                             [](const Machine& m) { return m.compliance == Compliance::Differs; }));
}

int CFleetReport::WithoutBackupCount(int days) const
{
    // With `days` 7, a backup taken more than seven days before `generated` counts, as does a
    // machine with no backup at all.
    const QDateTime limit = generated.addDays(-days);
    return int(std::count_if(machines.begin(), machines.end(),
                             [&limit](const Machine& m) { return !m.lastBackup || *m.lastBackup < limit; }));
}
