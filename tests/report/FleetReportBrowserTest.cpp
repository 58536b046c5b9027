// End to end in a real browser: tovictl reports on a tovisim fleet (private network namespaces), and headless
// Chromium, started inside the desk namespace so it can reach no other network, renders the page.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "SimulatedPlant.h"
#include "TestHelpers.h"

namespace {

constexpr int kFleet = 6;
const char* const kHostileName = "<script>document.title='owned'</script>";

QString XmlEscaped(QString text)
{
    return text.replace(u'&', u"&amp;"_qs).replace(u'<', u"&lt;"_qs).replace(u'>', u"&gt;"_qs);
}

} // namespace

TEST(FleetReportInABrowser, OneRowPerMachineAndHostileNamesStayText)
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

    QByteArray fleet = "<FLEET>";
    for (int n = 1; n <= kFleet; ++n) {
        const QString host = n == 2   ? XmlEscaped(QString::fromLatin1(kHostileName))
                             : n == 3 ? XmlEscaped(u"<img src=x onerror=\"document.title='owned'\">"_qs)
                                      : QStringLiteral("TOVI-%1").arg(n);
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
        return Execute(network.ip,
                       network.In(network.desk, u"/usr/bin/env"_qs,
                                  QStringList{u"XDG_DATA_HOME="_qs + work.filePath(u"data"_qs),
                                              QStringLiteral(TOVICTL_PATH)} +
                                      arguments),
                       60000);
    };
    const ProcessRun backup =
        tovictl({u"backup"_qs, u"--store-only"_qs, u"--target"_qs, u"198.18.1.1"_qs, u"--target"_qs,
                 u"198.18.1.4"_qs, u"--password-file"_qs, work.filePath(u"password"_qs)});
    EXPECT_EQ(backup.exitCode, 0) << backup.err.toStdString();
    const QString page = work.filePath(u"report.html"_qs);
    const ProcessRun report =
        tovictl({u"report"_qs, u"--discover"_qs, u"--wait"_qs, u"1.5"_qs, u"--baseline"_qs,
                 work.filePath(u"baseline.xml"_qs), u"--html"_qs, page, u"--format"_qs, u"json"_qs});
    ASSERT_EQ(report.exitCode, 0) << report.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(report.out.toUtf8()).object().value(u"report"_qs).toString(), page);

    const QStringList browser = {u"--headless"_qs,
                                 u"--no-sandbox"_qs, // the tests may run as root
                                 u"--disable-gpu"_qs,
                                 u"--no-first-run"_qs,
                                 u"--disable-background-networking"_qs,
                                 u"--user-data-dir="_qs + work.filePath(u"chromium"_qs)};
    const ProcessRun dom = Execute(
        network.ip,
        network.In(network.desk, chromium, browser + QStringList{u"--dump-dom"_qs, u"file://"_qs + page}),
        60000);
    ASSERT_EQ(dom.exitCode, 0) << dom.err.toStdString();
    const QString html = dom.out;
    EXPECT_EQ(html.count(QRegularExpression(u"<tr[ >]"_qs)), kFleet + 1)
        << "a head row and one row per machine";
    EXPECT_TRUE(html.contains(u"<title>Fleet report"_qs)) << "no script of a machine's ran";
    EXPECT_FALSE(html.contains(u"<img"_qs));
    EXPECT_TRUE(html.contains(u"&lt;script&gt;document.title='owned'&lt;/script&gt;"_qs))
        << "the name is text";
    EXPECT_TRUE(html.contains(u"data-sortable=\"yes\""_qs)) << "the page's own script ran under its policy";
    EXPECT_EQ(html.count(u"differs:</span> firmware"_qs), kFleet - 1);
    EXPECT_EQ(html.count(u"<td data-sort=\"\">never</td>"_qs), kFleet - 2) << "two machines backed up";
    EXPECT_TRUE(html.contains(u"<b>2</b>answering"_qs) == false) << "every machine answered";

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
