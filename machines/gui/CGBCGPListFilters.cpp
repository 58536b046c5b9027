/*
 * Keeps filter texts per column in an ordered map and tests rows against them. While the bar is
 * on, a row passes only when each filtered column's cell contains its text, ignoring case. While
 * it is off, every row passes.
 */
#include "machines/gui/CGBCGPListFilters.h"

void CGBCGPListFilters::SetFilter(int column, const QString& text)
{
    if (text.isEmpty())
        filters.erase(column);
    else
        filters[column] = text.left(maxFilterLength);
}

QString CGBCGPListFilters::Filter(int column) const
{
    const auto it = filters.find(column);
    return it == filters.end() ? QString() : it->second;
}

bool CGBCGPListFilters::IsFilteredOut(const std::function<QString(int column)>& cellText) const
{
    if (!barOn)
        return false;
    for (const auto& [column, text] : filters) {
        // An operator typing "pump" means "Pump" too.
        if (!cellText(column).contains(text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
