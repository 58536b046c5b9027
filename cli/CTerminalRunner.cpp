#include "cli/CTerminalRunner.h"

CTerminalRunner::CTerminalRunner(std::FILE* stream) : stream(stream)
{
    SetStatusObserver([this](const Row& row) { Print(row); });
}

const CSessionLoopRunner::Row* CTerminalRunner::LastRow(CIpAddress address) const
{
    const QList<Row>& all = Rows();
    for (qsizetype i = all.size(); i-- > 0;) {
        if (all[i].address == address)
            return &all[i];
    }
    return nullptr;
}

void CTerminalRunner::Print(const Row& row)
{
    QString& last = shown[row.address.Value()];
    if (row.status == last)
        return;
    last = row.status;
    std::fprintf(stream, "%s  %s\n", qPrintable(row.address.ToText()), qPrintable(row.status));
    std::fflush(stream);
}
