// End to end in a real browser: tovictl reports on a tovisim fleet (private network namespaces), and headless
// Chromium, started inside the desk namespace so it can reach no other network, renders the page.

#include "report/CFleetReportHtml.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "SimulatedPlant.h"
#include "TestHelpers.h"

namespace {

// Six machines: the checks below expect kFleet + 1 table rows, kFleet - 1 firmware differences and
// kFleet - 2 machines never backed up.
constexpr int kFleet = 6;
// Machine 2's host name; the first test expects to find it in the dumped page only in its escaped
// form.
const char* const kHostileName = "<script>document.title='owned'</script>";

// Escapes text for the fleet XML so markup-like names arrive at the simulator as text. The
// ampersand is replaced first; doing it last would turn the "&lt;" just written into "&amp;lt;".
QString XmlEscaped(QString text)
{
    return text.replace(u'&', u"&amp;"_qs).replace(u'<', u"&lt;"_qs).replace(u'>', u"&gt;"_qs);
}

// Added to a copy of a page (whose policy is taken out so that it runs): for every table cell and chart
// text, its text and the order in which the browser lays its characters out, left to right and line by line,
// as a JSON list of [tag, text, seen] in <pre id="seen">.
const char* const kLayoutProbe = R"(<script>
(function(){
function seen(el){
 var chars=[],walker=document.createTreeWalker(el,NodeFilter.SHOW_TEXT),node;
 while((node=walker.nextNode())){
  for(var i=0;i<node.data.length;i++){
   var range=document.createRange();range.setStart(node,i);range.setEnd(node,i+1);
   var box=range.getBoundingClientRect();
   if(box.width>0)chars.push({x:box.left+box.width/2,y:Math.round(box.top),c:node.data[i]});
  }
 }
 chars.sort(function(a,b){return a.y-b.y||a.x-b.x;});
 return chars.map(function(c){return c.c;}).join('');
}
var out=[];
document.querySelectorAll('td, svg text').forEach(function(el){out.push([el.tagName,el.textContent,seen(el)]);});
var pre=document.createElement('pre');pre.id='seen';pre.textContent=JSON.stringify(out);document.body.appendChild(pre);
})();
</script>)";

// A text without its spaces and invisible direction characters: what a reader compares.
QString Letters(QString text)
{
    // Whitespace plus the Arabic letter mark, the left-to-right and right-to-left marks, the
    // embeddings and overrides, and the isolates. The layout probe drops every character with no
    // width, so these are removed from the written text too, so the two sides can be compared.
    static const QRegularExpression invisible(u"[\\s\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]"_qs);
    return text.remove(invisible);
}

} // namespace

TEST(FleetReportInABrowser, OneRowPerMachineAndHostileNamesStayText)
{
    // Without a Chromium binary on the path nothing in this test can run, so it is skipped rather
    // than failed.
    const QString chromium = QStandardPaths::findExecutable(u"chromium"_qs);
    if (chromium.isEmpty())
        GTEST_SKIP() << "Chromium is not installed (Debian package chromium; ./test.sh installs it)";
    // Creating the private network can fail where namespaces are not permitted; the test is
    // skipped with the reason given.
    PrivateNetwork network;
    QString reason;
    if (!network.Create(reason))
        GTEST_SKIP() << reason.toStdString();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());

    QByteArray fleet = "<FLEET>";
    // Machine 2 gets a script tag and machine 3 an image with an error handler as host names; the
    // rest are plain "TOVI-n".
    for (int n = 1; n <= kFleet; ++n) {
        const QString host = n == 2   ? XmlEscaped(QString::fromLatin1(kHostileName))
                             : n == 3 ? XmlEscaped(u"<img src=x onerror=\"document.title='owned'\">"_qs)
                                      : QStringLiteral("TOVI-%1").arg(n);
        // The machine number fills the address's last part, the application version 2.n, the
        // firmware 5v2rn-R, and the MAC's last pair zero-padded. Only machine 3's firmware 5v2r3-R
        // matches the baseline below, hence kFleet - 1 differences.
        fleet +=
            QStringLiteral(
                "<MACHINE><HOSTNAME>%1</HOSTNAME><IF1><IP>198.18.1.%2</IP>"
                "<NETMASK>255.255.0.0</NETMASK></IF1><CONFIG>Press.zlk</CONFIG><APPVERSION>2.%2</APPVERSION>"
                "<VERSION>5v2r%2-R</VERSION>"
                "<MAC>00:50:C2:00:03:%3</MAC></MACHINE>")
                .arg(host, QString::number(n), QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')))
                .toUtf8();
    }
    WriteAll(work.filePath(u"fleet.xml"_qs), fleet + "</FLEET>");
    WritePrivate(work.filePath(u"password"_qs), "secret\n");
    SimulatedPlant plant(network);
    ASSERT_TRUE(plant.Start(
        {"--fleet", work.filePath(u"fleet.xml"_qs), "--password-file", work.filePath(u"password"_qs)},
        reason))
        << reason.toStdString();
    // The plant wants release 5v2r3-R everywhere: one machine complies.
    WriteAll(work.filePath(u"baseline.xml"_qs),
             "<BASELINE><RULE NAME=\"all\"><WANTS FIRMWARE=\"5v2r3-R\"/></RULE></BASELINE>");

    // A records store of the test's own, where two machines are backed up (journal records and stored
    // backups).
    const auto tovictl = [&](const QStringList& arguments) {
        // Runs the control program inside the desk namespace with XDG_DATA_HOME pointed into the
        // work folder, so its records store belongs to this test and starts empty. The env program
        // sets that variable because the namespace wrapper only takes a command and its arguments.
        return Execute(network.ip,
                       network.In(network.desk, u"/usr/bin/env"_qs,
                                  QStringList{u"XDG_DATA_HOME="_qs + work.filePath(u"data"_qs),
                                              QStringLiteral(TOVICTL_PATH)} +
                                      arguments),
                       60000);
    };
    // Backs up machines 1 and 4 only, so the other four rows should show "never" for their last
    // backup.
    const ProcessRun backup =
        tovictl({u"backup"_qs, u"--store-only"_qs, u"--target"_qs, u"198.18.1.1"_qs, u"--target"_qs,
                 u"198.18.1.4"_qs, u"--password-file"_qs, work.filePath(u"password"_qs)});
    EXPECT_EQ(backup.exitCode, 0) << backup.err.toStdString();
    const QString page = work.filePath(u"report.html"_qs);
    // Discovers the fleet, waits 1.5 seconds for answers, checks it against the baseline and
    // writes the HTML page. With JSON output, the "report" field names the page file, which is
    // checked next.
    const ProcessRun report =
        tovictl({u"report"_qs, u"--discover"_qs, u"--wait"_qs, u"1.5"_qs, u"--baseline"_qs,
                 work.filePath(u"baseline.xml"_qs), u"--html"_qs, page, u"--format"_qs, u"json"_qs});
    ASSERT_EQ(report.exitCode, 0) << report.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(report.out.toUtf8()).object().value(u"report"_qs).toString(), page);

    // The profile folder lives in the work folder so the browser reads and writes nothing outside
    // it.
    const QStringList browser = {u"--headless"_qs,
                                 u"--no-sandbox"_qs, // the tests may run as root
                                 u"--disable-gpu"_qs,
                                 u"--no-first-run"_qs,
                                 u"--disable-background-networking"_qs,
                                 u"--user-data-dir="_qs + work.filePath(u"chromium"_qs)};
    // --dump-dom prints the DOM after the page's scripts have run, so the checks see what the
    // browser made of the page, not the file's source text.
    const ProcessRun dom = Execute(
        network.ip,
        network.In(network.desk, chromium, browser + QStringList{u"--dump-dom"_qs, u"file://"_qs + page}),
        60000);
    ASSERT_EQ(dom.exitCode, 0) << dom.err.toStdString();
    const QString html = dom.out;
    // The pattern matches "<tr " or "<tr>" only, so longer tag names that begin with "tr" are not
    // counted: one head row plus six machine rows.
    EXPECT_EQ(html.count(QRegularExpression(u"<tr[ >]"_qs)), kFleet + 1)
        << "a head row and one row per machine";
    // Both injected names try to change document.title; an unchanged title shows that neither ran.
    EXPECT_TRUE(html.contains(u"<title>Fleet report"_qs)) << "no script of a machine's ran";
    EXPECT_FALSE(html.contains(u"<img"_qs));
    EXPECT_TRUE(html.contains(u"&lt;script&gt;document.title='owned'&lt;/script&gt;"_qs))
        << "the name is text";
    // data-sortable="yes" is set by the page's own script, so the content security policy let that
    // script run while stopping the others.
    EXPECT_TRUE(html.contains(u"data-sortable=\"yes\""_qs)) << "the page's own script ran under its policy";
    EXPECT_EQ(html.count(u"differs:</span> <bdi>firmware"_qs), kFleet - 1);
    EXPECT_EQ(html.count(u"<td data-sort=\"\">never</td>"_qs), kFleet - 2) << "two machines backed up";
    // This only rules out an answering count of exactly 2.
    EXPECT_TRUE(html.contains(u"<b>2</b>answering"_qs) == false) << "every machine answered";

    // A screenshot is taken only when a folder for it is named in the environment.
    const QString folder = qEnvironmentVariable("TOVICONF_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        const ProcessRun shot =
            Execute(network.ip,
                    network.In(network.desk, chromium,
                               browser + QStringList{u"--hide-scrollbars"_qs, u"--window-size=1280,1000"_qs,
                                                     u"--screenshot="_qs +
                                                         QDir(folder).filePath(u"fleet-report.png"_qs),
                                                     u"file://"_qs + page}),
                    60000);
        EXPECT_EQ(shot.exitCode, 0) << shot.err.toStdString();
    }
}

// Bidirectional overrides in machine texts: in the browser's layout a name reads as it was sent (not
// "press-press-01"), the page's own compliance text keeps its order, and two applications that would look
// alike get two chart labels that do not.
TEST(FleetReportInABrowser, HostileTextsReadInTheOrderTheyWereSent)
{
    const QString chromium = QStandardPaths::findExecutable(u"chromium"_qs);
    if (chromium.isEmpty())
        GTEST_SKIP() << "Chromium is not installed (Debian package chromium; ./test.sh installs it)";
    PrivateNetwork network;
    QString reason;
    if (!network.Create(reason))
        GTEST_SKIP() << reason.toStdString();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());

    // The report is built directly, with no simulated plant; the private network only confines the
    // browser.
    CFleetReport report;
    report.generated = QDateTime::currentDateTimeUtc();
    report.since = report.generated.addDays(-7);
    report.baseline = true;
    // Each row is compliant and answering; its system id ends with the address's last two
    // characters.
    const auto machine = [](const QString& address, const QString& name, const QString& application) {
        CFleetReport::Machine row;
        row.address = address;
        row.deviceName = name;
        row.systemId = u"00:50:C2:00:00:"_qs + address.right(2);
        row.firmware = u"5v3r1-R"_qs;
        row.application = application;
        row.answering = true;
        row.compliance = CFleetReport::Compliance::Ok;
        row.complianceText = u"ok"_qs;
        return row;
    };
    // Each text holds a right-to-left override (U+202E): the name would be drawn reversed, and the
    // second application would look like "Press 2.0", the first one's application.
    report.machines = {machine(u"198.18.1.11"_qs, u"press-\u202E10-sserp"_qs, u"Press 2.0"_qs),
                       machine(u"198.18.1.12"_qs, u"mixer-02"_qs, u"\u202E0.2 sserP"_qs)};
    // A silent machine is marked "(silent)" after its name, so the test also sees whether the
    // override reorders that page text.
    report.machines[0].answering = false;
    report.machines[0].compliance = CFleetReport::Compliance::Differs;
    report.machines[0].complianceText = u"app Mixer\u202E 1.2, wants Press 2.0"_qs;
    report.machines[1].firmware = u"5v3r1-\u202ER"_qs;

    // The policy meta tag is removed because its digest only admits the page's own script;
    // otherwise the probe could not run.
    QString page = QString::fromUtf8(CFleetReportHtml::Write(report));
    page.remove(QRegularExpression(u"<meta http-equiv=\"Content-Security-Policy\"[^>]*>"_qs));
    // The probe goes in just before </body>, so every table cell and chart text already exists
    // when it runs.
    page.replace(u"</body>"_qs, QString::fromLatin1(kLayoutProbe) + u"</body>"_qs);
    const QString path = work.filePath(u"report.html"_qs);
    WriteAll(path, page.toUtf8());

    const ProcessRun dom =
        Execute(network.ip,
                network.In(network.desk, chromium,
                           {u"--headless"_qs, u"--no-sandbox"_qs, u"--disable-gpu"_qs, u"--no-first-run"_qs,
                            u"--disable-background-networking"_qs, u"--window-size=1600,1000"_qs,
                            u"--user-data-dir="_qs + work.filePath(u"chromium"_qs), u"--dump-dom"_qs,
                            u"file://"_qs + path}),
                60000);
    ASSERT_EQ(dom.exitCode, 0) << dom.err.toStdString();
    // "." does not match line breaks here, which is enough because JSON.stringify escapes any line
    // break inside a string.
    const QRegularExpressionMatch found =
        QRegularExpression(u"<pre id=\"seen\">(.*)</pre>"_qs).match(dom.out);
    ASSERT_TRUE(found.hasMatch()) << dom.out.toStdString();
    QString json = found.captured(1);
    // The dumped DOM writes the pre element's text with entities; "&amp;" is undone last, so a
    // written "&amp;lt;" becomes "&lt;" and not "<".
    json.replace(u"&lt;"_qs, u"<"_qs).replace(u"&gt;"_qs, u">"_qs).replace(u"&amp;"_qs, u"&"_qs);
    const QJsonArray texts = QJsonDocument::fromJson(json.toUtf8()).array();
    // More than ten texts shows the probe reached both the table cells and the chart labels.
    ASSERT_GT(texts.size(), 10) << json.toStdString();

    QStringList labels; // the chart labels as seen
    for (const QJsonValue& value : texts) {
        const QJsonArray text = value.toArray();
        const QString written = text[1].toString();
        const QString seen = text[2].toString();
        // Ignoring spaces and invisible marks, the characters as laid out must match the written
        // text. An override left active would reverse part of it, while one shown as a visible
        // mark keeps its place.
        EXPECT_EQ(Letters(seen), Letters(written)) << "laid out out of order: " << written.toStdString();
        // In an HTML document, tagName is uppercase for HTML elements ("TD") but keeps SVG's
        // lowercase ("text"), which singles out the chart labels.
        if (text[0].toString() == u"text")
            labels << Letters(seen);
    }
    // The override in the name is shown as the visible mark ⟨U+202E⟩ and not kept as a raw
    // control.
    EXPECT_TRUE(dom.out.contains(u"press-\u27E8U+202E\u27E910-sserp"_qs));
    // Each application gets exactly one label, and the two do not read alike: the second one shows
    // its override mark first.
    EXPECT_EQ(labels.count(u"Press2.0"_qs), 1) << labels.join(u" | "_qs).toStdString();
    EXPECT_EQ(labels.count(u"\u27E8U+202E\u27E90.2sserP"_qs), 1) << labels.join(u" | "_qs).toStdString();
}
