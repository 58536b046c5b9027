#pragma once

#include <QString>
#include <functional>
#include <map>

// The filter state of a CGBCGPListCtrl: whether the filter bar is on, and the filter text of every column
// that has one. Hiding the bar keeps the texts; they apply again when it is shown.
class CGBCGPListFilters
{
public:
    static constexpr int maxFilterLength = 255;

    bool IsBarOn() const { return barOn; }
    void SetBarOn(bool on) { barOn = on; }

    // An empty text removes the column's filter; a longer text is cut to maxFilterLength.
    void SetFilter(int column, const QString& text);
    QString Filter(int column) const;
    const std::map<int, QString>& Filters() const { return filters; }

    // Whether the filters hide a row whose cell texts cellText gives: false while the bar is off; otherwise
    // true unless every filtered column's cell contains its filter text (exact, case-sensitive).
    bool IsFilteredOut(const std::function<QString(int column)>& cellText) const;

private:
    bool barOn = false;
    std::map<int, QString> filters;
};
