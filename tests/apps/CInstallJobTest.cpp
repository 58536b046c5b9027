#include "apps/CInstallJob.h"

#include "apps/CGAppContainer.h"
#include "platform/CTextLogSink.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "InstallAppFixture.h"
#include "TestHelpers.h"
#include "TestPrinters.h"
#include "session/SessionFixture.h"

using namespace InstallAppFixture;

namespace {

const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 7, 9));

QByteArray MachineDocument(const char* version)
{
    return QStringLiteral("<TOVI><HOSTNAME>press1</HOSTNAME><MAC>S1</MAC><CONFIG>Press1</CONFIG>"
                          "<VERSION>%1</VERSION></TOVI>")
        .arg(QLatin1String(version))
        .toUtf8();
}

class CInstallJobTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(tmp()));
        // The upload files are made in the temporary folder: a private one shows what is left there.
        oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp().toLocal8Bit());
        WriteNewApp(newApp);
        WriteOldApp(Path("old.zlk"));
    }
    void TearDown() override { qputenv("TMPDIR", oldTmp); }

    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QString tmp() const { return dir.filePath(u"tmp"_qs); }
    QStringList LeftInTmp() const { return QDir(tmp()).entryList(QDir::Files | QDir::Hidden); }

    CFakeDevice& Device(const char* version)
    {
        CFakeDevice& device = AddDevice();
        device.document = MachineDocument(version);
        device.file = ReadAll(Path("old.zlk"));
        return device;
    }

    CInstallJob::Settings Settings(uint64_t options, int32_t type = 1)
    {
        CInstallJob::Settings settings;
        settings.datasetName = u"DataSet1"_qs;
        settings.installOptions = options;
        settings.installType = type;
        settings.report = CInstallReport(&log);
        settings.fetchPath = Path("fetched/temp.zlk");
        settings.clock = [] { return kNow; };
        return settings;
    }

    // Installs on every device; then waits until each device that got its app has the last request,
    // which the session sends without waiting for a reply.
    bool Install(const CInstallJob::Settings& settings)
    {
        const bool ok = Run(SessionOperation::InstallApp, QString(), [&](CSocketTovi& session) {
            session.SetSourcePath(newApp);
            session.SetJob(std::make_unique<CInstallJob>(settings));
        });
        const auto lastArrived = [this] {
            for (const auto& device : devices) {
                const int stops =
                    int(std::count_if(device->requests.begin(), device->requests.end(),
                                      [](const auto& r) { return r.code == 18 && r.parameter == 0; }));
                if (stops > 0 &&
                    (device->requests.last().code != 18 || device->requests.last().parameter == 0))
                    return false;
            }
            return true;
        };
        QDeadlineTimer deadline(2000);
        while (!lastArrived() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return ok;
    }

    // The requests after the login, as "code:parameter", data chunks left out.
    static QStringList Requests(const CFakeDevice& device)
    {
        QStringList list;
        for (const CFakeDevice::Request& request : device.requests) {
            if (request.code != 20 && request.code != 29 && request.code != 16)
                list << QStringLiteral("%1:%2").arg(request.code).arg(request.parameter);
        }
        return list;
    }

    // The file the device received, written out and opened as an application.
    std::unique_ptr<CGAppContainer> Received(const CFakeDevice& device, const char* name = "received.zlk")
    {
        QByteArray bytes;
        for (const QByteArray& chunk : device.uploaded)
            bytes += chunk;
        const QString path = Path(name);
        WriteAll(path, bytes);
        auto app = std::make_unique<CGAppContainer>();
        EXPECT_TRUE(app->Open(path));
        app->SetPassPhrase(kNewId);
        return app;
    }

    QTemporaryDir dir;
    QByteArray oldTmp;
    QString newApp = Path("new.zlk");
    CTextLogSink log;
};

} // namespace

TEST(CInstallJobRules, LastRequestByFirmwareTypeAndTotals)
{
    struct Case
    {
        const char* what;
        int fwMajor;
        int32_t type;
        uint64_t options;
        quint16 parameter;
        bool payload;
        QString status;
    };
    const uint64_t totalsReset = uint64_t(2) << 22;
    const QString restarted = u"App Installed. Restarted."_qs;
    const Case cases[] = {
        {"firmware 5: the type and the options", 5, 9, 0x05995155, 9, true, restarted},
        {"firmware 6, Custom", 6, 8, 0x0123456789ABCDEFull, 8, true, restarted},
        {"firmware 5 ignores Totals", 5, 10, totalsReset, 10, true, restarted},
        {"firmware 4, Totals cleared", 4, 1, 0x05995155, 1, false,
         u"App Installed. Restarted and cleared totals."_qs},
        {"firmware 4, Totals kept", 4, 1, 0x05995155 & ~(uint64_t(3) << 22), 3, false, restarted},
        {"firmware 4, Upgrade restarts with 4", 4, 4, 0, 4, false, restarted},
        {"firmware 4, Upgrade with Totals cleared", 4, 4, totalsReset, 4, false, restarted},
        {"unknown firmware", -1, 1, 0, 3, false, restarted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMachine machine(CIpAddress(), false);
        machine.fwMajor = c.fwMajor;
        const CInstallJob::FinalRequest last = CInstallJob::LastRequest(machine, c.type, c.options);
        EXPECT_EQ(last.parameter, c.parameter);
        EXPECT_EQ(last.payload, c.payload ? CInstallJob::OptionBytes(c.options) : QByteArray());
        EXPECT_EQ(last.status, c.status);
    }
    EXPECT_EQ(CInstallJob::OptionBytes(0x0123456789ABCDEFull), QByteArray::fromHex("EFCDAB8967452301"));
}

TEST(CInstallJobRules, PackingByFirmware)
{
    struct Case
    {
        int major, minor;
        bool packs;
    };
    for (const Case& c : {Case{4, 0, false}, Case{4, 1, true}, Case{5, 0, true}, Case{-1, -1, true}}) {
        CMachine machine(CIpAddress(), false);
        machine.fwMajor = c.major;
        machine.fwMinor = c.minor;
        EXPECT_EQ(CInstallJob::PacksApp(machine), c.packs) << c.major << "." << c.minor;
    }
}

TEST(CInstallJobRules, FetchedApplicationGoesToVisualZelkor)
{
    const QString path = CInstallJob::DefaultFetchPath();
    EXPECT_TRUE(path.endsWith(u"/Visual Zelkor/temp.zlk")) << path.toStdString();
}

// Keypad Constants "Use target values": the machine's application is fetched (get file without a
// payload), the report is written, and the values are carried over; the whole request sequence on
// firmware 5 ends with the type and the options.
TEST_F(CInstallJobTest, UseTargetValuesFetchesReportsAndCarriesValues)
{
    CFakeDevice& device = Device("5v1r2-std");
    const uint64_t options = 0x05995154; // New Install's word with Keypad Constants "Use target values"
    EXPECT_TRUE(Install(Settings(options, 9)));
    EXPECT_EQ(Status(0), u"App Installed. Restarted.");
    EXPECT_EQ(Requests(device), (QStringList{u"27:0"_qs, u"19:0"_qs, u"18:5"_qs, u"18:0"_qs, u"18:9"_qs}));
    EXPECT_EQ(device.requests[2].payload, QByteArray()) << "get file without a payload";
    EXPECT_EQ(device.requests.last().payload, CInstallJob::OptionBytes(options));
    EXPECT_TRUE(history.contains(u"127.0.0.1 Current Setup Retrieved. Integrating..."_qs));
    EXPECT_TRUE(history.contains(u"127.0.0.1 Sending App."_qs));
    EXPECT_TRUE(history.contains(u"127.0.0.1 Installing App."_qs));

    const QStringList lines = log.Lines();
    ASSERT_GE(lines.size(), 8);
    // Each machine's report begins with a line naming the time, the machine and the application.
    EXPECT_EQ(lines[0], u"----- 2024-03-05 14:07:09  press1 (127.0.0.1)  new.zlk -----"_qs);
    EXPECT_EQ(lines.mid(1, 6),
              (QStringList{u"Install Report"_qs, QString(),
                           u"Date: "_qs + QLocale::system().toString(kNow, QLocale::ShortFormat),
                           u"App: "_qs + newApp, u"Target: press1"_qs, QString()}));
    EXPECT_EQ(lines[7], u"Pins Removed:");
    EXPECT_EQ(lines.last(), u"Result: installed, restarted"_qs) << "the report ends with its outcome";

    auto sent = Received(device);
    EXPECT_TRUE(sent->GetSectionText(u"setup")->contains(u"<ENTRY ID=\"1\" VALUE=\"10\"/>"));
    EXPECT_EQ(ReadAll(Path("fetched/temp.zlk")), device.file);
    EXPECT_EQ(LeftInTmp(), QStringList()) << "the upload file is removed";
}

// Keypad Constants "Use application values": nothing is fetched and nothing reported; on firmware 4
// with Totals "Reset/clear" the machine restarts clearing its totals.
TEST_F(CInstallJobTest, UseApplicationValuesSendsTheAppAsItIs)
{
    CFakeDevice& device = Device("4v2r0-std");
    EXPECT_TRUE(Install(Settings(0x05995155, 1)));
    EXPECT_EQ(Status(0), u"App Installed. Restarted and cleared totals.");
    EXPECT_EQ(Requests(device), (QStringList{u"19:0"_qs, u"18:5"_qs, u"18:0"_qs, u"18:1"_qs}));
    EXPECT_TRUE(device.requests.last().payload.isEmpty());
    EXPECT_EQ(log.Text(), QString());
    EXPECT_TRUE(Received(device)->GetSectionText(u"setup")->contains(u"<ENTRY ID=\"1\" VALUE=\"1\"/>"));
}

// Each machine gets the packing its own firmware takes, whatever the order of the selection.
TEST_F(CInstallJobTest, EachMachinePackedForItsFirmware)
{
    CFakeDevice& old = Device("4v0r9-std");
    CFakeDevice& current = Device("5v0r0-std");
    EXPECT_TRUE(Install(Settings(1)));
    auto first = Received(old, "first.zlk");
    first->GetSectionText(u"app");
    EXPECT_FALSE(first->FindSection(u"app")->Unpacked());
    auto second = Received(current, "second.zlk");
    second->GetSectionText(u"app");
    EXPECT_TRUE(second->FindSection(u"app")->Unpacked());
    EXPECT_EQ(second->GetSectionText(u"app"), NewAppDocument());
}

// The upload file is removed however the machine's job ends, and the machine's fetched application
// too unless the install went through: a refused upload or install, a machine that goes silent during
// the upload, a file that cannot be built, a fetched copy that cannot be kept.
TEST_F(CInstallJobTest, NoFileLeftBehindAfterAFailure)
{
    using Script = std::function<QByteArray(CFakeDevice&, const CFakeDevice::Request&)>;
    const auto answer = [](int code, int parameter,
                           QByteArray (*reply)(const CFakeDevice::Request&)) -> Script {
        return [=](CFakeDevice& device, const CFakeDevice::Request& request) {
            return request.code == code && (parameter < 0 || request.parameter == parameter)
                       ? reply(request)
                       : device.Standard(request);
        };
    };
    const struct
    {
        const char* what;
        Script script;
        const char* status;     // how the row ends
        bool fetchOnly = false; // fails only a job that fetches
        bool brokenApp = false;
        bool blockedBackup = false;
    } cases[] = {
        {"upload refused",
         answer(19, -1, [](const auto& r) { return CFakeDevice::Header(r.sequence, 1, 0, 2); }),
         "Invalid application type (runcode mismatch)"},
        {"silent during the upload", answer(20, -1, [](const auto&) { return QByteArray(); }), "Timeout"},
        {"install refused",
         answer(18, 5, [](const auto& r) { return CFakeDevice::Header(r.sequence, 0, 0, 0); }), nullptr},
        {"the fetch cut short",
         answer(27, -1,
                [](const auto& r) { return CFakeDevice::Header(r.sequence, 1, 0, 1000) + "<abzlk>"; }),
         "Timeout", true},
        {"the new app does not build", nullptr, "The section \"menus\" of the app cannot be read", false,
         true},
        {"the fetched copy cannot be kept", nullptr, nullptr, true, false, true},
    };
    QByteArray broken = ReadAll(newApp);
    broken.chop(10);
    const QByteArray whole = ReadAll(newApp);
    WriteAll(Path("blocked"), "a file, not a folder");
    CFakeDevice& device = Device("5v0r0-std");
    for (const auto& c : cases) {
        for (const uint64_t options : {0, 1}) { // Keypad Constants: use the target's values, or the app's
            SCOPED_TRACE(std::string(c.what) + (options == 0 ? ", fetched" : ", not fetched"));
            if (options == 1 && c.fetchOnly)
                continue;
            device.script = nullptr;
            if (c.script)
                device.script = [&device, script = c.script](const auto& request) {
                    return script(device, request);
                };
            WriteAll(newApp, c.brokenApp ? broken : whole);
            CInstallJob::Settings settings = Settings(options);
            if (c.blockedBackup)
                settings.backupFolder = Path("blocked");
            const qsizetype rowsBefore = runner.Rows().size();
            log.Clear();
            Install(settings);
            ASSERT_EQ(runner.Rows().size(), rowsBefore + 1);
            const auto& row = runner.Rows().last();
            EXPECT_TRUE(row.failed) << row.status.toStdString();
            if (c.status) {
                EXPECT_EQ(row.status, QString::fromLatin1(c.status));
            }
            // A report, where the machine's values were fetched, ends with the failure: never like a success.
            if (options == 0 && !c.fetchOnly) {
                ASSERT_FALSE(log.Lines().isEmpty());
                EXPECT_EQ(log.Lines().last(), u"Result: failed: "_qs + row.status);
            } else {
                EXPECT_FALSE(log.Text().contains(u"Result: installed"_qs)) << log.Text().toStdString();
            }
            EXPECT_EQ(LeftInTmp(), QStringList());
            EXPECT_FALSE(QFile::exists(Path("fetched/temp.zlk")));
        }
    }

    // After an install that went through, the fetched application stays.
    device.script = nullptr;
    WriteAll(newApp, whole);
    EXPECT_TRUE(Install(Settings(0)));
    EXPECT_EQ(ReadAll(Path("fetched/temp.zlk")), device.file);
    EXPECT_EQ(LeftInTmp(), QStringList());
}

// A fetched copy that cannot be kept in the backup folder stops the install before anything is sent;
// a kept one is named like a backup.
TEST_F(CInstallJobTest, BackupFolderKeepsEachFetchedApplication)
{
    CFakeDevice& device = Device("5v0r0-std");
    CInstallJob::Settings settings = Settings(0, 10);
    settings.backupFolder = Path("backups");
    EXPECT_TRUE(Install(settings));
    EXPECT_EQ(ReadAll(Path("backups/S1_20240305140709_Press1.zlk")), device.file);

    WriteAll(Path("blocked"), "a file, not a folder");
    settings.backupFolder = Path("blocked");
    device.requests.clear();
    Install(settings);
    EXPECT_TRUE(runner.Rows().last().failed);
    EXPECT_TRUE(runner.Rows().last().status.startsWith(u"Can't write local file"))
        << runner.Rows().last().status.toStdString();
    EXPECT_EQ(Requests(device), QStringList{u"27:0"_qs});
}
