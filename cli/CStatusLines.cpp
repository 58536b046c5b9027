#include "cli/CStatusLines.h"

void CStatusLines::Show(const CSessionRows::Row& row)
{
    QString& last = shown[row.address.Value()];
    if (row.status == last)
        return;
    last = row.status;
    std::fprintf(stream, "%s  %s\n", qPrintable(row.address.ToText()), qPrintable(row.status));
    std::fflush(stream);
}
