/*
 * Resolves rollout amounts against the run's machine count and parses their text.
 */
#include "session/CRolloutPlan.h"

#include <QRegularExpression>

int CRolloutPlan::Amount::Of(int machines) const
{
    if (value <= 0)
        return 0;
    if (!percent)
        return value;
    // Rounded up: a share of a small run still means at least one machine.
    return qMax(1, int((qint64(machines) * value + 99) / 100));
}

bool CRolloutPlan::ReadAmount(const QString& text, Amount& amount)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,7})(%?)$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    Amount read;
    read.value = match.captured(1).toInt();
    read.percent = !match.captured(2).isEmpty();
    // Zero is rejected, so a successful read always sets an amount.
    if (read.value < 1 || read.value > (read.percent ? 100 : 1000000))
        return false;
    amount = read;
    return true;
}

int CRolloutPlan::BatchSize(int machines) const
{
    // Capped at the machine count and never below 1, even when there are 0 machines.
    return batch.IsSet() ? qMin(batch.Of(machines), qMax(1, machines)) : qMax(1, machines);
}

QString CRolloutPlan::SkippedText(int failures)
{
    return QStringLiteral("Skipped: rollout stopped after %1 failures").arg(failures);
}
