#pragma once

#include "report/CFleetReport.h"

#include <QByteArray>
#include <QString>

// Writes the fleet report as one self-contained HTML page: its style, its one script (the table's sorting)
// and its charts (inline SVG) are in the page, so it opens from anywhere without a network. Every text that
// comes from a machine or a file is escaped, and the page's content security policy lets no script run but
// its own.
class CFleetReportHtml
{
public:
    static QByteArray Write(const CFleetReport& report);

    // Text made safe for HTML content and attribute values. Line breaks and tabs become spaces; every other
    // character that would act on the text around it (a bidirectional override that reverses a name) is
    // shown as a mark ("⟨U+202E⟩", see VisibleText).
    static QString Escape(QStringView text);
    // A text from a machine or a file, escaped and isolated (<bdi>) in the page's flow, so that a name of a
    // right-to-left script cannot reorder the words around it.
    static QString DeviceText(QStringView text);

    struct Bar
    {
        QString label;
        int value = 0;
        int marked = 0; // the part of the value drawn as failures
    };
    // A horizontal bar chart, one bar per entry, as inline SVG.
    static QString BarChart(const QString& title, const QList<Bar>& bars);
    // Bars side by side (one per day), the marked part in red.
    static QString ColumnChart(const QString& title, const QList<Bar>& columns);
};
