#include "machines/CFleetCounts.h"

#include "machines/CMachine.h"
#include "machines/CMachineMap.h"

namespace {

QString Conflicts(int count)
{
    return count == 1 ? QStringLiteral("1 address conflict")
                      : QStringLiteral("%1 address conflicts").arg(count);
}

} // namespace

CFleetCounts CFleetCounts::Of(const CMachineMap& machines)
{
    CFleetCounts counts;
    for (const CMachineMap::Item item : machines) {
        const CMachine* record = item.record;
        ++counts.total;
        if (record->conflict)
            ++counts.conflicts;
        if (record->answerState == CMachine::AnswerAnswered)
            ++counts.answered;
        else
            ++counts.silent;
    }
    return counts;
}

QString CFleetCounts::UserTitle(const CFleetCounts& counts)
{
    return QStringLiteral("My machines (%1)").arg(counts.total);
}

QString CFleetCounts::LocalTitle(const CFleetCounts& counts)
{
    if (counts.conflicts == 0)
        return QStringLiteral("On the network (%1)").arg(counts.total);
    return QStringLiteral("On the network (%1, %2)").arg(counts.total).arg(Conflicts(counts.conflicts));
}

QString CFleetCounts::StatusText(const CFleetCounts& local, const CFleetCounts& user)
{
    return QStringLiteral("%1 answered, %2 silent, %3")
        .arg(local.answered)
        .arg(user.silent)
        .arg(Conflicts(local.conflicts + user.conflicts));
}
