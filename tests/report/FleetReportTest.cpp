// The fleet report page: what it counts and marks, and that no text from a machine becomes markup.

#include "machines/CBaseline.h"
#include "machines/CMachine.h"
#include "report/CFleetReportCollector.h"
#include "report/CFleetReportHtml.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "TestPrinters.h"

namespace {

// A fixed time keeps dates and counts the same on every run; reports cover the seven days before
// it.
const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

// A compliant-by-default, answering row running "Press 2.0"; its system id ends with the address's
// last two characters.
CFleetReport::Machine Row(const char* address, const char* name, const char* firmware)
{
    CFleetReport::Machine row;
    row.address = QString::fromLatin1(address);
    row.deviceName = QString::fromUtf8(name);
    row.systemId = u"00:50:C2:00:00:"_qs + row.address.right(2);
    row.firmware = QString::fromLatin1(firmware);
    row.application = u"Press 2.0"_qs;
    row.answering = true;
    return row;
}

// Write returns UTF-8 bytes; they are decoded so the page can be searched as text.
QString Page(const CFleetReport& report)
{
    return QString::fromUtf8(CFleetReportHtml::Write(report));
}

} // namespace

// Markup characters become entities, including the single quote as &#39;. A line break becomes a
// space, and other controls and the direction marks become visible ⟨U+XXXX⟩ marks. Percent
// placeholders pass through untouched.
TEST(FleetReportHtml, EscapesMarkupQuotesAndControlCharacters)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"press-01", "press-01"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a\"b'c&d", "a&quot;b&#39;c&amp;d"},
        {"line\nbreak\x01", "line break\u27E8U+0001\u27E9"},
        {"%1 %2", "%1 %2"},
        {"press-\u202E10-sserp", "press-\u27E8U+202E\u27E910-sserp"},
        {"\u2066a\u2069\u200F\u061C",
         "\u27E8U+2066\u27E9a\u27E8U+2069\u27E9\u27E8U+200F\u27E9\u27E8U+061C\u27E9"},
    };
    // The input is added to any failure message so the failing case can be seen.
    for (const auto& c : cases)
        EXPECT_EQ(CFleetReportHtml::Escape(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Hostile names stay text: the page holds exactly one script, its own, and its content security policy
// names that script's digest, so nothing else could run even if it got in.
TEST(FleetReportHtml, DeviceTextNeverBecomesMarkup)
{
    CFleetReport report;
    report.generated = kNow;
    report.since = kNow.addDays(-7);
    // The second row's firmware holds placeholders and a tag, to show no argument substitution is
    // applied to machine text after escaping.
    report.machines = {Row("198.18.1.1", "<script>document.title='owned'</script>", "5v3r1-R"),
                       Row("198.18.1.2", "<img src=x onerror=alert(1)>", "%2 %1 <b>")};
    // An application text that tries to close an attribute and open an SVG element.
    report.machines[1].application = u"\"><svg onload=alert(1)>"_qs;
    const QString page = Page(report);

    // Exactly one script opening: the page's own.
    EXPECT_EQ(page.count(u"<script"_qs), 1);
    EXPECT_FALSE(page.contains(u"<img"_qs));
    EXPECT_FALSE(page.contains(u"<svg onload"_qs));
    EXPECT_TRUE(page.contains(u"&lt;script&gt;document.title=&#39;owned&#39;&lt;/script&gt;"_qs));
    EXPECT_TRUE(page.contains(u"%2 %1 &lt;b&gt;"_qs)) << "placeholders in device text are left alone";

    // 8 is the length of "<script>"; the script body runs from there to the first closing tag.
    const qsizetype open = page.indexOf(u"<script>"_qs) + 8;
    const QByteArray script = page.mid(open, page.indexOf(u"</script>"_qs) - open).toUtf8();
    // The body is hashed as UTF-8 bytes and base64-encoded, the form a CSP sha256 source uses; the
    // policy must name exactly this digest.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toBase64());
    EXPECT_TRUE(page.contains(u"script-src 'sha256-"_qs + digest + u"'"_qs));
    EXPECT_FALSE(page.contains(u"http://"_qs + u"www.w3.org"_qs) && page.contains(u"<link"_qs))
        << "no external style or script";
    // No element loads a resource from an http address.
    EXPECT_FALSE(page.contains(u"src=\"http"_qs));
}

// Bidirectional controls in a machine's texts are shown as marks, and every such text is isolated, so it
// reorders neither itself nor the page's words around it (the browser test sees them in order).
TEST(FleetReportHtml, DeviceTextsShowTheirControlsAndAreIsolated)
{
    CFleetReport report;
    report.generated = kNow;
    report.since = kNow.addDays(-7);
    report.baseline = true;
    report.machines = {Row("198.18.1.1", "press-\u202E10-sserp", "5v3r1-R"),
                       Row("198.18.1.2", "mixer-02", "5v3r1-R")};
    report.machines[0].answering = false;
    report.machines[0].compliance = CFleetReport::Compliance::Differs;
    report.machines[0].complianceText = u"app Mixer\u202E 1.2, wants Press 2.0"_qs;
    report.machines[1].application = u"\u202E0.2 sserP"_qs;
    const QString page = Page(report);

    // No raw right-to-left override remains anywhere in the page.
    EXPECT_FALSE(page.contains(QChar(0x202E)));
    // The silent machine's name is isolated in <bdi>, and " (silent)" follows outside it.
    EXPECT_TRUE(page.contains(u"<bdi>press-\u27E8U+202E\u27E910-sserp</bdi> (silent)"_qs));
    EXPECT_TRUE(
        page.contains(u"differs:</span> <bdi>app Mixer\u27E8U+202E\u27E9 1.2, wants Press 2.0</bdi>"_qs));
    EXPECT_TRUE(page.contains(u"<bdi>mixer-02</bdi>"_qs));
    // In the chart, where SVG has no <bdi>, the label is isolated by the first-strong isolate and its pop.
    EXPECT_TRUE(page.contains(u">\u2068\u27E8U+202E\u27E90.2 sserP\u2069</text>"_qs));
    // The chart bar's tooltip title carries the same isolated label, followed by its count of 1.
    EXPECT_TRUE(page.contains(u"<title>\u2068\u27E8U+202E\u27E90.2 sserP\u2069: 1</title>"_qs));
}

TEST(FleetReportHtml, CountsAndMarksDifferingAndFailedMachines)
{
    CFleetReport report;
    report.generated = kNow;
    report.since = kNow.addDays(-7);
    report.baseline = true;
    report.baselineName = u"plant.xml"_qs;
    // Three failed operations in the period, shown as a page count.
    report.failedSince = 3;
    report.machines = {Row("198.18.1.1", "a", "5v3r1-R"), Row("198.18.1.2", "b", "5v2r14-R"),
                       Row("198.18.1.3", "c", "5v3r1-R")};
    report.machines[0].compliance = CFleetReport::Compliance::Ok;
    report.machines[0].complianceText = u"ok"_qs;
    report.machines[0].lastBackup = kNow.addDays(-1);
    report.machines[1].compliance = CFleetReport::Compliance::Differs;
    report.machines[1].complianceText = u"firmware 5v2r14-R, wants 5v3r1-R"_qs;
    report.machines[1].lastBackup = kNow.addDays(-9);
    report.machines[2].answering = false;
    report.machines[2].compliance = CFleetReport::Compliance::NoRule;
    report.machines[2].complianceText = u"no rule"_qs;
    report.machines[2].lastOperation = u"firmware"_qs;
    report.machines[2].lastOperationTime = kNow.addSecs(-60);
    report.machines[2].lastOutcome = u"failed"_qs;

    // Two answer, since the third is silent. Only Differs counts as non-compliant, not NoRule.
    // Without a backup within 7 days: the second row was backed up 9 days ago and the third never,
    // giving 2.
    EXPECT_EQ(report.AnsweringCount(), 2);
    EXPECT_EQ(report.NonCompliantCount(), 1);
    EXPECT_EQ(report.WithoutBackupCount(7), 2);
    const QString page = Page(report);
    // The "since" date printed is seven days before kNow.
    for (const char* count :
         {"<b>3</b>machines", "<b>2</b>answering", "<b>1</b>non-compliant",
          "<b>2</b>without a backup in 7 days", "<b>3</b>failed operations since 2026-12-07"})
        EXPECT_TRUE(page.contains(QString::fromLatin1(count))) << count;

    // Splitting on "<tr" leaves the text before the first row and the head row as the first two
    // parts; each remaining part begins right after a row's "<tr".
    const QStringList rows = page.split(u"<tr"_qs).mid(2); // after the head row
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[1].startsWith(u" class=\"differs\">"_qs)) << rows[1].toStdString();
    EXPECT_TRUE(rows[1].contains(u"differs:</span> <bdi>firmware 5v2r14-R, wants 5v3r1-R</bdi>"_qs));
    // The third row is both failed (its last outcome) and silent (not answering), so it has both
    // classes.
    EXPECT_TRUE(rows[2].startsWith(u" class=\"failed silent\">"_qs)) << rows[2].toStdString();
    EXPECT_TRUE(rows[2].contains(u">failed</span>"_qs));
    EXPECT_TRUE(rows[2].contains(u"never"_qs)) << "no backup";
    // Each of the address's four parts is zero-padded to three digits, so sorting this key as text
    // gives numeric order.
    EXPECT_TRUE(rows[0].contains(u"data-sort=\"198018001001\""_qs)) << "addresses sort by number";
}

// A store that cannot be read tells nothing about backups or failures: unknown, not "0" and "never".
TEST(FleetReportHtml, RecordsThatCannotBeReadAreUnknown)
{
    CFleetReportCollector collector(kNow, kNow.addDays(-7));
    CMachine machine(Ip(u"198.18.1.1"), true);
    collector.AddMachine(machine, true);
    // After this note, recordsRead is false and the note's text appears on the page.
    collector.NoteRecordsMissing(u"The records could not be read: disk I/O error"_qs);
    const CFleetReport report = collector.Take();
    EXPECT_FALSE(report.recordsRead);
    const QString page = Page(report);
    // Unknown shows in both summary counts, in the last backup and last operation cells, and as
    // the chart label with its count of 1.
    for (const char* text :
         {"<b>unknown</b>without a backup in 7 days", "<b>unknown</b>failed operations since 2026-12-07",
          "<td data-sort=\"\">unknown</td>", "<td>unknown</td>", "unknown\u2069: 1", "disk I/O error"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(text))) << text;
    EXPECT_FALSE(page.contains(u">never<"_qs));
    EXPECT_FALSE(page.contains(u"<b>0</b>failed"_qs));
}

TEST(FleetReportHtml, ChartsSumUpTheRestAndMarkFailedDays)
{
    QList<CFleetReportHtml::Bar> bars;
    for (int i = 0; i < 20; ++i)
        bars.append({QStringLiteral("5v%1").arg(i), 20 - i, 0});
    CFleetReport report;
    report.generated = kNow;
    report.since = kNow.addDays(-2);
    // Twenty machines with twenty different firmwares, one each. At most twelve bars are drawn:
    // eleven firmwares plus one bar summing the other 20 - 11 = 9.
    for (int i = 0; i < 20; ++i)
        report.machines.append(Row("198.18.1.1", "m", qPrintable(QStringLiteral("5v%1r0").arg(i))));
    // Only the last day has failures, so only one day's bar gets the failure colour.
    report.days = {{QDate(2026, 12, 12), 5, 0}, {QDate(2026, 12, 13), 0, 0}, {QDate(2026, 12, 14), 7, 2}};
    const QString page = Page(report);
    EXPECT_TRUE(page.contains(u"9 others\u2069: 9"_qs)) << "twelve bars at most";
    EXPECT_TRUE(page.contains(u"2026-12-14: 7 operations, 2 failed"_qs));
    EXPECT_EQ(page.count(u"fill=\"#b00020\""_qs), 1) << "one day with failures";
}

TEST(FleetReportCollector, FillsRowsFromMachinesBackupsAndCompliance)
{
    CMachine kept(Ip(u"198.18.1.1"), true);
    kept.hostName = u"press-01"_qs;
    kept.systemId = u"S1"_qs;
    kept.config = u"Press.zlk"_qs;
    kept.appVersion = u"2.0"_qs;
    kept.fwMajor = 5;
    kept.fwMinor = 3;
    kept.fwRelease = 1;
    kept.fwSuffix = u"R"_qs;
    CMachine silent(Ip(u"198.18.1.2"), true);

    CFleetReportCollector collector(kNow, kNow.addDays(-30));
    // The compliance function stands in for a baseline: a machine without a system id gets no
    // rule, any other is ok.
    collector.SetBaseline(u"plant.xml"_qs, [](const CMachine& machine) {
        return machine.systemId.isEmpty() ? std::pair{CFleetReport::Compliance::NoRule, u"no rule"_qs}
                                          : std::pair{CFleetReport::Compliance::Ok, u"ok"_qs};
    });
    // Last backups are keyed by system id; the silent machine has none, so it gets no backup date.
    collector.SetLastBackups({{u"S1"_qs, kNow.addDays(-2)}});
    collector.AddMachine(kept, true);
    collector.AddMachine(silent, false);
    const CFleetReport report = collector.Take();

    ASSERT_EQ(report.machines.size(), 2);
    // The application is built from the configuration file name without its extension and the
    // application version.
    EXPECT_EQ(report.machines[0].application, u"Press 2.0"_qs);
    EXPECT_EQ(report.machines[0].firmware, kept.FirmwareText());
    EXPECT_EQ(report.machines[0].lastBackup, kNow.addDays(-2));
    EXPECT_EQ(report.machines[0].complianceText, u"ok"_qs);
    EXPECT_FALSE(report.machines[1].answering);
    EXPECT_FALSE(report.machines[1].lastBackup.has_value());
    EXPECT_EQ(report.machines[1].compliance, CFleetReport::Compliance::NoRule);
    // The collector fills in the operator name itself.
    EXPECT_FALSE(report.operatorName.isEmpty());
}

// A machine that answered without a firmware, where the baseline wants one, counts as non-compliant; one
// that has not answered yet and one without a rule do not.
TEST(FleetReportCollector, AnAnsweringMachineWithoutFirmwareIsNonCompliant)
{
    // One rule covering a /24 range that wants firmware 5v3r1-R.
    CBaseline baseline;
    QString error;
    ASSERT_TRUE(baseline.Parse(u"plant.xml"_qs,
                               u"<BASELINE><RULE><MATCH ADDRESSES=\"198.18.1.0/24\"/>"
                               u"<WANTS FIRMWARE=\"5v3r1-R\"/></RULE></BASELINE>"_qs,
                               error))
        << error.toStdString();
    // Marked as answered but with no firmware fields set, so the collector compares an unknown
    // firmware with the wanted one.
    CMachine answered(Ip(u"198.18.1.1"), true);
    answered.answerState = CMachine::AnswerAnswered;
    // Left in its default answer state, which the collector reports as "not seen yet" and does not
    // count as non-compliant.
    const CMachine notYet(Ip(u"198.18.1.2"), true);
    // Its address lies outside the rule's /24 range, so no rule applies although it answered.
    CMachine noRule(Ip(u"198.18.2.1"), true);
    noRule.answerState = CMachine::AnswerAnswered;

    CFleetReportCollector collector(kNow, kNow.addDays(-30));
    // ComplianceOf turns the parsed baseline into the function that SetBaseline takes.
    collector.SetBaseline(u"plant.xml"_qs, CFleetReportCollector::ComplianceOf(baseline));
    collector.AddMachine(answered, true);
    collector.AddMachine(notYet, false);
    collector.AddMachine(noRule, true);
    const CFleetReport report = collector.Take();

    ASSERT_EQ(report.machines.size(), 3);
    EXPECT_EQ(report.machines[0].compliance, CFleetReport::Compliance::Differs);
    EXPECT_EQ(report.machines[0].complianceText, u"firmware unknown, wants 5v3r1-R"_qs);
    EXPECT_EQ(report.machines[1].complianceText, u"not seen yet"_qs);
    EXPECT_EQ(report.machines[2].compliance, CFleetReport::Compliance::NoRule);
    // Only the answered machine without firmware counts.
    EXPECT_EQ(report.NonCompliantCount(), 1);
    EXPECT_TRUE(Page(report).contains(u"<b>1</b>non-compliant"_qs));
}
