/*
 * Builds the fleet report as one UTF-8 HTML page. Write works in a fixed order: a head whose
 * content security policy carries the SHA-256 of the embedded sorting script, the count boxes,
 * three bar charts and one column chart drawn as inline SVG, then the machine table with one row
 * per machine and the script last. The tallies and labels for the charts come from the helpers in
 * the anonymous namespace. Text from a machine goes through Escape, or through DeviceText where it
 * lands in element content. Sortable cells carry a data-sort key that the script compares as a
 * string.
 */
#include "report/CFleetReportHtml.h"

#include "base/TextUtil.h"

#include <QCryptographicHash>
#include <QHash>
#include <algorithm>
#include <optional>

namespace {

// With 15 distinct labels, Tally keeps the 11 largest and folds the other 4 into one bar, so a
// chart has at most 12 bars.
constexpr int kMostBars = 12; // further entries are summed up in one "other" bar

// The classes differs, failed and identity on a row colour the word spans marked c, o and i, and
// silent greys the row; the aria-sort attribute that the script sets on a header draws its arrow.
const char* const kStyle = R"(
body{font-family:sans-serif;margin:24px;color:#222;background:#fff}
h1{font-size:22px;margin:0 0 4px}
.sub{color:#555;margin-bottom:16px}
.counts{display:flex;flex-wrap:wrap;gap:12px;margin-bottom:20px}
.count{border:1px solid #ccc;border-radius:6px;padding:8px 14px;min-width:120px}
.count b{display:block;font-size:24px}
.count.bad b{color:#b00020}
.charts{display:flex;flex-wrap:wrap;gap:20px;margin-bottom:20px}
.chart{border:1px solid #ddd;border-radius:6px;padding:8px}
.chart h2{font-size:14px;margin:0 0 6px}
table{border-collapse:collapse;width:100%;font-size:13px}
th,td{border-bottom:1px solid #e4e4e4;padding:4px 8px;text-align:left;white-space:nowrap}
td.wrap{white-space:normal;overflow-wrap:anywhere;min-width:10em}
th{background:#f0f0f0;cursor:pointer;user-select:none;position:sticky;top:0}
th[aria-sort=ascending]::after{content:" \25B2"}
th[aria-sort=descending]::after{content:" \25BC"}
tr.differs td{background:#fff3e0}
tr.failed td{background:#fdecea}
.word{font-weight:bold}
.differs .word.c{color:#a04000}
.failed .word.o{color:#b00020}
.silent{color:#777}
.identity .word.i{color:#b00020}
.note{color:#a04000;margin:8px 0}
)";

// Sorts the machine table by the column clicked, again for the other direction; a cell's data-sort, when
// present, is its key.
const char* const kScript = R"(
(function(){
var table=document.getElementById('machines');
var heads=table.tHead.rows[0].cells;
table.setAttribute('data-sortable','yes');
function key(cell){return cell.hasAttribute('data-sort')?cell.getAttribute('data-sort'):cell.textContent.toLowerCase();}
Array.prototype.forEach.call(heads,function(th,col){
th.addEventListener('click',function(){
var body=table.tBodies[0];
var rows=Array.prototype.slice.call(body.rows);
var dir=th.getAttribute('aria-sort')==='ascending'?-1:1;
rows.sort(function(a,b){var x=key(a.cells[col]),y=key(b.cells[col]);return (x<y?-1:x>y?1:0)*dir;});
Array.prototype.forEach.call(heads,function(h){h.removeAttribute('aria-sort');});
th.setAttribute('aria-sort',dir>0?'ascending':'descending');
var rest=document.createDocumentFragment();
rows.forEach(function(r){rest.appendChild(r);});
body.appendChild(rest);
});
});
})();
)";

// Shows the time in UTC to the minute. An invalid time gives an empty string, so a missing time
// leaves a blank cell.
QString Time(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(u"yyyy-MM-dd HH:mm") : QString();
}

// Every field of the ISO text has a fixed width, so these UTC keys compare as strings in time
// order. An invalid time gives an empty key, which sorts before every real time.
QString SortKey(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QString();
}

// Addresses sort by their numbers: each part of a dotted address padded to three digits.
QString AddressKey(const QString& address)
{
    const QStringList parts = address.split(u'.');
    if (parts.size() != 4)
        return address;
    QString key;
    for (const QString& part : parts)
        key += part.rightJustified(3, u'0');
    return key;
}

// Counts the machines under each label that `label` returns. The sort puts the largest count first
// and breaks ties by label, so the bar order does not depend on hash order. `marked` stays 0 in
// every bar.
QList<CFleetReportHtml::Bar> Tally(const QList<CFleetReport::Machine>& machines,
                                   QString (*label)(const CFleetReport::Machine&))
{
    QHash<QString, int> counts;
    for (const CFleetReport::Machine& machine : machines)
        ++counts[label(machine)];
    QList<CFleetReportHtml::Bar> bars;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        bars.append({it.key(), it.value(), 0});
    std::sort(bars.begin(), bars.end(), [](const auto& a, const auto& b) {
        return a.value != b.value ? a.value > b.value : a.label < b.label;
    });
    // For example, with 20 labels the first 11 stay and the remaining 9 are summed into a bar
    // named "9 others".
    if (bars.size() > kMostBars) {
        int rest = 0;
        for (qsizetype i = kMostBars - 1; i < bars.size(); ++i)
            rest += bars[i].value;
        const qsizetype others = bars.size() - (kMostBars - 1);
        bars.resize(kMostBars - 1);
        bars.append({QStringLiteral("%1 others").arg(others), rest, 0});
    }
    return bars;
}

// A machine with no version text is counted under "unknown" instead of under an empty label.
QString OrUnknown(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("unknown") : text;
}

QList<CFleetReportHtml::Bar> BackupAges(const CFleetReport& report)
{
    // Without readable records, no backup age is known, so every machine falls into a single
    // "unknown" bar.
    if (!report.recordsRead)
        return {{QStringLiteral("unknown"), int(report.machines.size()), 0}};
    QList<CFleetReportHtml::Bar> bars = {
        {QStringLiteral("under 1 day"), 0, 0},  {QStringLiteral("1 to 7 days"), 0, 0},
        {QStringLiteral("7 to 30 days"), 0, 0}, {QStringLiteral("over 30 days"), 0, 0},
        {QStringLiteral("never"), 0, 0},
    };
    for (const CFleetReport::Machine& machine : report.machines) {
        if (!machine.lastBackup) {
            ++bars[4].value;
            continue;
        }
        // Integer division truncates, so 23 h 59 min still counts as under 1 day and 168 hours
        // starts "7 to 30 days". A backup stamped after `generated` gives negative hours and lands
        // in "under 1 day".
        const qint64 hours = machine.lastBackup->secsTo(report.generated) / 3600;
        ++bars[hours < 24 ? 0 : hours < 24 * 7 ? 1 : hours < 24 * 30 ? 2 : 3].value;
    }
    return bars;
}

// A text from a machine inside an SVG text or title, where <bdi> does not exist: escaped and between the
// first-strong isolate and its pop.
QString IsolatedInSvg(QStringView text)
{
    // The isolate marks are added after escaping, because Escape would otherwise turn them into
    // visible marks.
    return QChar(0x2068) + CFleetReportHtml::Escape(text) + QChar(0x2069);
}

// A label of at most `most` characters: a longer one is cut and ends in "…", never inside a surrogate pair.
QString Shortened(const QString& label, qsizetype most)
{
    if (label.size() <= most)
        return label;
    // With most = 26, a 30-unit label keeps 25 units plus the ellipsis. If unit 25 is a high
    // surrogate, only 24 are kept. `most` must be at least 2, since label[most - 2] is read.
    qsizetype length = most - 1;
    if (label[length - 1].isHighSurrogate())
        --length;
    return label.left(length) + u'…';
}

// value: none when the records that give it could not be read.
QString Count(const QString& label, std::optional<int> value, bool bad)
{
    // The " bad" class is added only when `bad` is set and the value is known and above zero, so a
    // zero or unknown figure is never coloured. An empty optional prints "unknown".
    return QStringLiteral("<div class=\"count%1\"><b>%2</b>%3</div>\n")
        .arg(bad && value.value_or(0) > 0 ? QStringLiteral(" bad") : QString(),
             value ? QString::number(*value) : QStringLiteral("unknown"), CFleetReportHtml::Escape(label));
}

// A column of the activity chart: a day, a week from its first day, or a year.
QString ColumnLabel(const CFleetReport::Day& day)
{
    // A span of 1 or less names the day, a span up to 7 names its first day, and a longer span
    // gives its first and last day; a span of 3 ends two days after `day`.
    if (day.span <= 1)
        return day.day.toString(u"yyyy-MM-dd");
    if (day.span <= 7)
        return QStringLiteral("week of %1").arg(day.day.toString(u"yyyy-MM-dd"));
    return QStringLiteral("%1 to %2")
        .arg(day.day.toString(u"yyyy-MM-dd"), day.day.addDays(day.span - 1).toString(u"yyyy-MM-dd"));
}

} // namespace

// The text first passes through VisibleText, so the characters it replaces with marks never reach
// the switch. All five HTML-special characters become entities, so the result is usable in content
// and in attributes quoted with either quote character.
QString CFleetReportHtml::Escape(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : VisibleText(text, VisibleMarks::CodePoint, VisibleLayout::Lines)) {
        switch (c.unicode()) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        case u'\'':
            out += u"&#39;";
            break;
        // Line breaks and tabs become spaces, so a device value always renders on one line.
        case u'\n':
        case u'\r':
        case u'\t':
            out += u' ';
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString CFleetReportHtml::DeviceText(QStringView text)
{
    // The result contains tags, so it belongs in element content only and never inside an
    // attribute value.
    return QStringLiteral("<bdi>") + Escape(text) + QStringLiteral("</bdi>");
}

QString CFleetReportHtml::BarChart(const QString& title, const QList<Bar>& bars)
{
    constexpr int kLabelWidth = 170, kBarWidth = 220, kRow = 20, kWidth = kLabelWidth + kBarWidth + 50;
    // `most` starts at 1, so an empty list or one with all zeros never divides by zero. The
    // longest bar gets the full 220 px.
    int most = 1;
    for (const Bar& bar : bars)
        most = std::max(most, bar.value);
    // An empty list still gets the height of one row (24 px), so the SVG never has zero height.
    const int height = std::max(1, int(bars.size())) * kRow + 4;
    // A single arg call fills both %1 places (the heading and aria-label) in one pass, so a title
    // containing "%2" is not substituted again.
    QString svg = QStringLiteral("<div class=\"chart\"><h2>%1</h2><svg xmlns=\"http://www.w3.org/2000/svg\" "
                                 "width=\"%2\" height=\"%3\" role=\"img\" aria-label=\"%1\">")
                      .arg(Escape(title), QString::number(kWidth), QString::number(height));
    int y = 2;
    for (const Bar& bar : bars) {
        // Any nonzero value gets at least 1 px. For example, value 2 with most 500 gives 2 * 220 /
        // 500 = 0, which is raised to 1.
        const int width = std::max(bar.value > 0 ? 1 : 0, bar.value * kBarWidth / most);
        // The tooltip title holds the full label and the visible text holds the label cut to 26
        // characters, right-aligned 6 px before the bar. The value sits 4 px past the bar's end,
        // and both texts share baseline %4.
        svg +=
            QStringLiteral("<g><title>%1: %2</title><text x=\"%3\" y=\"%4\" font-size=\"12\" "
                           "text-anchor=\"end\">%5</text><rect x=\"%6\" y=\"%7\" width=\"%8\" height=\"14\" "
                           "fill=\"#4a7fb5\"/><text x=\"%9\" y=\"%4\" font-size=\"12\">%2</text></g>")
                .arg(IsolatedInSvg(bar.label), QString::number(bar.value), QString::number(kLabelWidth - 6),
                     QString::number(y + 12), IsolatedInSvg(Shortened(bar.label, 26)),
                     QString::number(kLabelWidth), QString::number(y), QString::number(width),
                     QString::number(kLabelWidth + width + 4));
        y += kRow;
    }
    return svg + QStringLiteral("</svg></div>\n");
}

QString CFleetReportHtml::ColumnChart(const QString& title, const QList<Bar>& columns)
{
    constexpr int kPlot = 120, kTop = 16, kBottom = 18;
    // Columns narrow as their number grows: 16 px up to 30 columns, 10 px up to 60 and 6 px
    // beyond. Each is drawn 2 px narrower than its step, leaving a gap.
    const int step = columns.size() > 60 ? 6 : columns.size() > 30 ? 10 : 16;
    const int width = std::max(200, int(columns.size()) * step + 40);
    int most = 1;
    for (const Bar& column : columns)
        most = std::max(most, column.value);
    QString svg = QStringLiteral("<div class=\"chart\"><h2>%1</h2><svg xmlns=\"http://www.w3.org/2000/svg\" "
                                 "width=\"%2\" height=\"%3\" role=\"img\" aria-label=\"%1\">")
                      .arg(Escape(title), QString::number(width), QString::number(kTop + kPlot + kBottom));
    // The peak value is printed at the top left as the chart's only scale mark.
    svg += QStringLiteral("<text x=\"0\" y=\"11\" font-size=\"11\">%1</text>").arg(QString::number(most));
    int x = 30;
    for (const Bar& column : columns) {
        const int total = column.value * kPlot / most;
        const int failed = column.marked * kPlot / most + (column.marked > 0 ? 1 : 0);
        const int base = kTop + kPlot;
        svg += QStringLiteral("<g><title>%1: %2 operations, %3 failed</title>")
                   .arg(Escape(column.label), QString::number(column.value), QString::number(column.marked));
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#4a7fb5\"/>")
                   .arg(QString::number(x), QString::number(base - total), QString::number(step - 2),
                        QString::number(total));
        // The red part is drawn after the blue one, so it covers the bottom of the same column.
        if (column.marked > 0)
            svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#b00020\"/>")
                       .arg(QString::number(x), QString::number(base - std::min(failed, kPlot)),
                            QString::number(step - 2), QString::number(std::min(failed, kPlot)));
        svg += QStringLiteral("</g>");
        x += step;
    }
    // Only the first and last labels appear under the axis. The last is right-aligned at x, which
    // is the end of the final step.
    if (!columns.isEmpty()) {
        svg += QStringLiteral("<text x=\"30\" y=\"%1\" font-size=\"11\">%2</text>")
                   .arg(QString::number(kTop + kPlot + 14), Escape(columns.first().label));
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"11\" text-anchor=\"end\">%3</text>")
                   .arg(QString::number(x), QString::number(kTop + kPlot + 14), Escape(columns.last().label));
    }
    return svg + QStringLiteral("</svg></div>\n");
}

QByteArray CFleetReportHtml::Write(const CFleetReport& report)
{
    const QByteArray script(kScript);
    const QString scriptHash =
        QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toBase64());

    QString html;
    html.reserve(1024 + report.machines.size() * 600);
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                           "style-src 'unsafe-inline'; img-src data:; script-src 'sha256-%1'\">\n"
                           "<title>Fleet report %2</title>\n<style>%3</style></head><body>\n")
                .arg(scriptHash, Time(report.generated), QString::fromLatin1(kStyle));
    // One multi-argument arg pass substitutes each placeholder once, so an operator name
    // containing "%3" is left as it is.
    html += QStringLiteral("<h1>Fleet report</h1>\n<div class=\"sub\">%1 UTC, by %2 on %3. Activity since %4 "
                           "UTC.%5</div>\n")
                .arg(Time(report.generated), Escape(report.operatorName), Escape(report.workstation),
                     Time(report.since),
                     report.baseline ? QStringLiteral(" Baseline: %1.").arg(DeviceText(report.baselineName))
                                     : QString());
    if (!report.recordsNote.isEmpty())
        html += QStringLiteral("<div class=\"note\">%1</div>\n").arg(Escape(report.recordsNote));

    html += QStringLiteral("<div class=\"counts\">\n");
    html += Count(QStringLiteral("machines"), int(report.machines.size()), false);
    html += Count(QStringLiteral("answering"), report.AnsweringCount(), false);
    // The non-compliant box appears only with a baseline, matching the Compliance column added at
    // 336.
    if (report.baseline)
        html += Count(QStringLiteral("non-compliant"), report.NonCompliantCount(), true);
    // Without readable records, the backup and failure boxes show "unknown" instead of a
    // misleading 0.
    const auto known = [&report](int value) {
        return report.recordsRead ? std::optional(value) : std::nullopt;
    };
    html += Count(QStringLiteral("without a backup in 7 days"), known(report.WithoutBackupCount(7)), true);
    html +=
        Count(QStringLiteral("failed operations since %1").arg(report.since.toUTC().toString(u"yyyy-MM-dd")),
              known(report.failedSince), true);
    html += QStringLiteral("</div>\n<div class=\"charts\">\n");

    html += BarChart(
        QStringLiteral("Firmware versions"),
        Tally(report.machines, [](const CFleetReport::Machine& m) { return OrUnknown(m.firmware); }));
    html += BarChart(
        QStringLiteral("Application versions"),
        Tally(report.machines, [](const CFleetReport::Machine& m) { return OrUnknown(m.application); }));
    html += BarChart(QStringLiteral("Age of the last backup"), BackupAges(report));
    QList<Bar> days;
    days.reserve(report.days.size());
    // Set when any column covers more than one day, which selects the longer chart title.
    bool longer = false;
    for (const CFleetReport::Day& day : report.days) {
        days.append({ColumnLabel(day), day.operations, day.failed});
        longer = longer || day.span > 1;
    }
    html += ColumnChart(
        longer ? QStringLiteral("Operations per day, older ones per week and year (failures in red)")
               : QStringLiteral("Operations per day (failures in red)"),
        days);
    html += QStringLiteral("</div>\n");

    html += QStringLiteral("<table id=\"machines\"><thead><tr><th>Address</th><th>Name</th><th>System ID</th>"
                           "<th>Firmware</th><th>I/O firmware</th><th>Application</th><th>Last backup</th>"
                           "<th>Last operation</th><th>Outcome</th>");
    if (report.baseline)
        html += QStringLiteral("<th>Compliance</th>");
    html += QStringLiteral("</tr></thead>\n<tbody>\n");
    for (const CFleetReport::Machine& m : report.machines) {
        // A row counts as differing only when a baseline exists, whatever the machine's compliance
        // field holds.
        const bool differs = report.baseline && m.compliance == CFleetReport::Compliance::Differs;
        // The outcome must be exactly "failed" (case-sensitive) for the row to be marked.
        const bool failed = m.lastOutcome == u"failed";
        QStringList classes;
        if (differs)
            classes << QStringLiteral("differs");
        if (failed)
            classes << QStringLiteral("failed");
        if (!m.answering)
            classes << QStringLiteral("silent");
        if (!m.identityChange.isEmpty())
            classes << QStringLiteral("identity");
        html += classes.isEmpty() ? QStringLiteral("<tr>")
                                  : QStringLiteral("<tr class=\"%1\">").arg(classes.join(u' '));
        // A silent machine's name carries a note, with the time it fell silent when that time is
        // known.
        const QString name =
            m.answering ? DeviceText(m.deviceName)
            : m.silentSince
                ? DeviceText(m.deviceName) + QStringLiteral(" (silent since %1)").arg(Time(*m.silentSince))
                : DeviceText(m.deviceName) + QStringLiteral(" (silent)");
        // The address cell sorts by the padded AddressKey. That key is escaped because it sits
        // inside an attribute.
        html += QStringLiteral(
                    "<td data-sort=\"%1\">%2</td><td class=\"wrap\">%3</td><td>%4</td><td>%5</td><td>%6</td>"
                    "<td>%7</td>")
                    .arg(Escape(AddressKey(m.address)), Escape(m.address), name, DeviceText(m.systemId),
                         DeviceText(m.firmware), DeviceText(m.ioFirmware), DeviceText(m.application));
        // Another device may have stored backups under this system ID: said beside the last backup.
        const QString identity = m.identityChange.isEmpty()
                                     ? QString()
                                     : QStringLiteral("<br><span class=\"word i\">%1</span> (%2)")
                                           .arg(DeviceText(m.identityChange), Time(m.identityChangeTime));
        // Three cases: "unknown" without records, the time plus any identity note, or "never" plus
        // any identity note. An empty data-sort puts "never" rows first in ascending order.
        html += !report.recordsRead ? QStringLiteral("<td data-sort=\"\">unknown</td>")
                : m.lastBackup      ? QStringLiteral("<td data-sort=\"%1\">%2%3</td>")
                                     .arg(SortKey(*m.lastBackup), Time(*m.lastBackup), identity)
                               : QStringLiteral("<td data-sort=\"\">never%1</td>").arg(identity);
        // This cell shows "unknown" without records and stays empty when the machine has no last
        // operation; otherwise it shows the operation and its time, sorted by that time.
        html += !report.recordsRead         ? QStringLiteral("<td>unknown</td>")
                : m.lastOperation.isEmpty() ? QStringLiteral("<td></td>")
                                            : QStringLiteral("<td data-sort=\"%1\">%2 %3</td>")
                                                  .arg(SortKey(m.lastOperationTime), Escape(m.lastOperation),
                                                       Time(m.lastOperationTime));
        html += QStringLiteral("<td><span class=\"word o\">%1</span></td>").arg(Escape(m.lastOutcome));
        // This cell is added only with a baseline, like its header, so every row has as many cells
        // as the header.
        if (report.baseline) {
            if (differs)
                html += QStringLiteral("<td class=\"wrap\"><span class=\"word c\">differs:</span> %1</td>")
                            .arg(DeviceText(m.complianceText));
            else
                html += QStringLiteral("<td class=\"wrap\">%1</td>").arg(DeviceText(m.complianceText));
        }
        html += QStringLiteral("</tr>\n");
    }
    // The script comes after the table, so getElementById('machines') finds it when the script
    // runs.
    html += QStringLiteral("</tbody></table>\n<script>%1</script>\n</body></html>\n")
                .arg(QString::fromLatin1(script));
    return html.toUtf8();
}
