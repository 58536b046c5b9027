/*
 * Prints a machine's status unless its key matches the last key printed for that record. The key
 * is the status itself or, with tenths, the percentage's tenth.
 */
#include "cli/CStatusLines.h"

#include "cli/TerminalText.h"

#include <QRegularExpression>

void CStatusLines::Show(const CSessionRows::Row& row)
{
    static const QRegularExpression percent(QStringLiteral("^(Sending|Got) (\\d+)%$"));
    QString key = row.status;
    if (tenths) {
        const QRegularExpressionMatch match = percent.match(row.status);
        // "Sending 47%" and "Sending 43%" both key as "Sending 40", so only the first prints. The
        // full status is what gets printed.
        if (match.hasMatch())
            key = match.captured(1) + u' ' + QString::number(match.captured(2).toInt() / 10) + u'0';
    }
    QString& last = shown[row.record];
    if (key == last)
        return;
    last = key;
    TerminalText::Print(stream, row.address.ToText() + QStringLiteral("  ") + row.status);
}
