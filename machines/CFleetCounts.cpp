/*
 * Counts the machines of one map by state and formats the counts as list titles and status bar
 * text. Of makes a single pass in which every record adds to total and to exactly one of answered
 * or silent, so answered plus silent always equals total. Conflicts are counted on top of either.
 * The text functions only format the counts they are given.
 */
#include "machines/CFleetCounts.h"

#include "machines/CMachine.h"
#include "machines/CMachineMap.h"

namespace {

QString Conflicts(int count)
{
    // Singular only for exactly one; zero reads "0 address conflicts".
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
        // Every answer state other than AnswerAnswered counts as silent.
        if (record->answerState == CMachine::AnswerAnswered)
            ++counts.answered;
        else
            ++counts.silent;
    }
    return counts;
}

QString CFleetCounts::UserTitle(const CFleetCounts& counts, int shown)
{
    // A shown count at or above the total, as when no filter hides a row, gives the plain title.
    if (shown >= counts.total)
        return QStringLiteral("My machines (%1)").arg(counts.total);
    if (shown == 0)
        return QStringLiteral("My machines (%1): the filters hide every machine").arg(counts.total);
    return QStringLiteral("My machines (%1, %2 shown)").arg(counts.total).arg(shown);
}

QString CFleetCounts::LocalTitle(const CFleetCounts& counts)
{
    if (counts.conflicts == 0)
        return QStringLiteral("On the network (%1)").arg(counts.total);
    return QStringLiteral("On the network (%1, %2)").arg(counts.total).arg(Conflicts(counts.conflicts));
}

QString CFleetCounts::StatusText(const CFleetCounts& local, const CFleetCounts& user)
{
    // The conflict figure is the sum of both lists' counts.
    return QStringLiteral("My machines: %1 answered, %2 silent; network: %3 answered, %4 silent; %5")
        .arg(user.answered)
        .arg(user.silent)
        .arg(local.answered)
        .arg(local.silent)
        .arg(Conflicts(local.conflicts + user.conflicts));
}
