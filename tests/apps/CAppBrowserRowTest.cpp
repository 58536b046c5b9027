/*
 * Tests the application browser's row model and its folder scan. CAppBrowserRow::Read turns one
 * container file into column texts, a byte size and a corrupt flag. FormatSize, Compare and
 * ApplicationName serve display and sorting. CAppFolderScan lists a folder's .zlk files, reads
 * them through a replaceable row reader, and hands rows over through RowsRead before a final
 * Finished. Stop and destroying the scan must drop everything still to come without waiting for
 * the file being read. Files are made with AppFileWriter, so they carry the sections the building
 * tool writes.
 */
#include "apps/CAppBrowserRow.h"
#include "apps/CAppFolderScan.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "AppFileWriter.h"
#include "TestHelpers.h"
#include "TestPrinters.h"

using AppFileWriter::Info;
using AppFileWriter::Setups;

namespace {

// This string becomes the id section and, cut to kMaxPassPhrase by AppFileWriter, the pass phrase
// for the packed parts.
constexpr auto kId = u"9F0C4A7E-2B41-4C55-9D0E-0123456789AB-extra";

// Only the modification time is changed; rows show it when a file's INFO has no date.
void SetModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// A folder with one file per column rule.
class AppBrowserFolder : public ::testing::Test
{
protected:
    // The scan tests pump events through QCoreApplication. One instance is made for the whole
    // suite, unless one already exists, and released when the suite ends.
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
    }
    static void TearDownTestSuite() { app.reset(); }

    QString Path(const QString& name) const { return dir.filePath(name); }
    QString Make(const QString& name, const QString& id, const std::vector<AppFileWriter::Part>& parts)
    {
        AppFileWriter::Write(Path(name), id, parts);
        return Path(name);
    }

    QTemporaryDir dir;
    // QCoreApplication keeps a reference to argc and uses argv, so both are statics that outlive
    // app.
    static inline int argc = 1;
    static inline char name[] = "test";
    static inline char* argv[] = {name, nullptr};
    static inline std::unique_ptr<QCoreApplication> app;
};

} // namespace

TEST_F(AppBrowserFolder, EachColumnRule)
{
    const QString id = QString::fromUtf16(kId);
    const QDateTime modified(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::LocalTime);
    // The name Full.app.zlk keeps its inner dot, since only the last extension is dropped.
    Make(u"Full.app.zlk"_qs, id,
         {{u"info"_qs, Info("<APPVERSION>2.1</APPVERSION><DATETIME>2024/01/02 03:04:05</DATETIME>"
                            "<VZELKOR>4v2</VZELKOR>")},
          {u"setup"_qs, Setups({"DataSet1", "!Hidden", "Night shift"})}});
    SetModified(Make(u"NoInfo.zlk"_qs, id, {{u"setup"_qs, Setups({"A"})}}), modified);
    SetModified(Make(u"Old.zlk"_qs, id, {{u"info"_qs, Info("<APPVERSION>1.0</APPVERSION>")}}),
                QDateTime(QDate(2005, 6, 7), QTime(8, 9, 10), Qt::LocalTime));
    Make(u"Beta.zlk"_qs, id, {{u"info"_qs, Info("<APPVERSION/>")}, {u"setup"_qs, "<SETUPS><SETUP>"}});
    SetModified(Make(u"BadInfo.zlk"_qs, id, {{u"info"_qs, "<INFO><APPVERSION>"}, {u"setup"_qs, Setups({})}}),
                modified);
    Make(u"NoId.zlk"_qs, {}, {{u"info"_qs, Info("<APPVERSION>1.0</APPVERSION>")}});
    WriteAll(Path(u"Junk.zlk"_qs), "not an application at all");

    // A file with no usable INFO date shows its modification time followed by *, here the time set
    // by SetModified.
    const QString stamp = u"2021/03/04 05:06:07*"_qs;
    // From the table: with no info section, Version shows <unknown> and VZelkor shows legacy.
    // Malformed INFO reads the same way. An info with only APPVERSION 1.0 gives 3v6 or earlier. An
    // empty APPVERSION gives 4v0beta, and a broken setup leaves Datasets empty. A file with no id,
    // or not a container at all, is <corrupt>.
    const struct
    {
        const char16_t* file;
        std::array<QString, CAppBrowserRow::ColumnCount> texts; // Size left out: checked below
        bool corrupt;
    } cases[] = {
        {u"Full.app.zlk",
         {u"Full.app"_qs,
          u"2.1"_qs,
          u"2024/01/02 03:04:05"_qs,
          {},
          u"4v2"_qs,
          u"DataSet1,!Hidden,Night shift"_qs},
         false},
        {u"NoInfo.zlk", {u"NoInfo"_qs, u"<unknown>"_qs, stamp, {}, u"legacy"_qs, u"A"_qs}, false},
        {u"Old.zlk", {u"Old"_qs, u"1.0"_qs, u"*"_qs, {}, u"3v6 or earlier"_qs, {}}, false},
        {u"Beta.zlk", {u"Beta"_qs, {}, {}, {}, u"4v0beta"_qs, {}}, false},
        {u"BadInfo.zlk", {u"BadInfo"_qs, u"<unknown>"_qs, stamp, {}, u"legacy"_qs, {}}, false},
        {u"NoId.zlk", {u"NoId"_qs, u"<corrupt>"_qs, {}, {}, {}, {}}, true},
        {u"Junk.zlk", {u"Junk"_qs, u"<corrupt>"_qs, {}, {}, {}, {}}, true},
    };
    for (const auto& c : cases) {
        const QString path = Path(QString::fromUtf16(c.file));
        SCOPED_TRACE(path.toStdString());
        const CAppBrowserRow row = CAppBrowserRow::Read(path);
        EXPECT_EQ(row.path, path);
        EXPECT_EQ(row.corrupt, c.corrupt);
        for (int column = 0; column < CAppBrowserRow::ColumnCount; ++column) {
            if (column == CAppBrowserRow::Size)
                continue;
            // Beta keeps whatever file time the run gave it, so only the trailing * is checked.
            if (column == CAppBrowserRow::Date && c.texts[0] == u"Beta") {
                EXPECT_TRUE(row.texts[size_t(column)].endsWith(u'*')) << "no INFO date: the file's time";
                continue;
            }
            EXPECT_EQ(row.texts[size_t(column)], c.texts[size_t(column)]) << column;
        }
        // A corrupt row has no size text and a size of -1, which Compare sorts before a zero-byte
        // file.
        if (c.corrupt) {
            EXPECT_TRUE(row.texts[CAppBrowserRow::Size].isEmpty());
            EXPECT_EQ(row.size, -1);
        } else {
            EXPECT_EQ(row.size, QFileInfo(path).size());
            EXPECT_EQ(row.texts[CAppBrowserRow::Size], CAppBrowserRow::FormatSize(row.size));
        }
    }
}

TEST(CAppBrowserRow, SizesAndSorting)
{
    const struct
    {
        qint64 bytes;
        const char16_t* text;
    } sizes[] = {
        {0, u"0.0K"},
        {512, u"0.5K"},
        {1536, u"1.5K"},
        {1048576, u"1024.0K"},
        {1048577, u"1.0M"},
        {2097152, u"2.0M"},
        {int64_t(5000) * 1048576 * 1024, u"5120000.0M"},
    };
    for (const auto& s : sizes)
        EXPECT_EQ(CAppBrowserRow::FormatSize(s.bytes), QString::fromUtf16(s.text)) << s.bytes;

    auto row = [](const char16_t* name, qint64 size) {
        CAppBrowserRow r;
        r.texts[CAppBrowserRow::Application] = QString::fromUtf16(name);
        r.size = size;
        r.texts[CAppBrowserRow::Size] = CAppBrowserRow::FormatSize(size);
        return r;
    };
    // These are 900 KiB against about 1.2 MiB. Compare orders them by byte count, while the texts
    // 900.0K and 1.2M would sort the other way.
    const CAppBrowserRow small = row(u"beta", 900 * 1024), large = row(u"Alpha", 1258291);
    EXPECT_LT(CAppBrowserRow::Compare(small, large, CAppBrowserRow::Size), 0) << "900.0K before 1.2M";
    EXPECT_GT(small.texts[CAppBrowserRow::Size], large.texts[CAppBrowserRow::Size])
        << "as text it would not be";
    // Application names compare by their upper-case forms in code order, so beta comes after Alpha
    // and abc equals ABC.
    EXPECT_GT(CAppBrowserRow::Compare(small, large, CAppBrowserRow::Application), 0) << "case-blind";
    EXPECT_EQ(CAppBrowserRow::Compare(row(u"abc", 1), row(u"ABC", 2), CAppBrowserRow::Application), 0);
    EXPECT_GT(CAppBrowserRow::Compare(row(u"a_", 1), row(u"AZ", 1), CAppBrowserRow::Application), 0)
        << "code order of the upper-case texts: '_' after 'Z'";
    EXPECT_LT(CAppBrowserRow::Compare(row(u"a", 1), row(u"_", 1), CAppBrowserRow::Application), 0)
        << "'a' is compared as 'A', before '_'";
    // 1 << 40 bytes needs 64 bits, and a comparison narrowed to 32 bits would lose it.
    const CAppBrowserRow huge = row(u"h", int64_t(1) << 40), tiny = row(u"t", 1);
    EXPECT_GT(CAppBrowserRow::Compare(huge, tiny, CAppBrowserRow::Size), 0) << "beyond 32 bits";
    CAppBrowserRow corrupt = row(u"c", -1);
    EXPECT_LT(CAppBrowserRow::Compare(corrupt, row(u"e", 0), CAppBrowserRow::Size), 0);

    // Only the last extension of the file name is dropped, and dots in folder names play no part.
    EXPECT_EQ(CAppBrowserRow::ApplicationName(u"/a/b.c/My App.v2.zlk"_qs), u"My App.v2"_qs);
    EXPECT_EQ(CAppBrowserRow::ApplicationName(u"/a/b.c/NoExt"_qs), u"NoExt"_qs);
    EXPECT_EQ(CAppBrowserRow::Headings(), QStringList({u"Application"_qs, u"Version"_qs, u"Date"_qs,
                                                       u"Size"_qs, u"VZelkor"_qs, u"Datasets"_qs}));
}

TEST_F(AppBrowserFolder, ScanReadsEveryApplicationFile)
{
    const QString id = QString::fromUtf16(kId);
    // The 25 lower-case files plus UPPER.ZLK make 26. notes.txt and the folder named folder.zlk
    // are left out, so the extension matches in any case and only files count.
    for (int i = 0; i < 25; ++i)
        Make(u"app%1.zlk"_qs.arg(i), id, {{u"setup"_qs, Setups({"S"})}});
    Make(u"UPPER.ZLK"_qs, id, {});
    WriteAll(Path(u"notes.txt"_qs), "x");
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder.zlk"_qs));
    EXPECT_EQ(CAppFolderScan::ListFiles(dir.path()).size(), 26);
    // An empty path gives an empty list.
    EXPECT_TRUE(CAppFolderScan::ListFiles({}).isEmpty());

    CAppFolderScan scan;
    QList<CAppBrowserRow> rows;
    bool finished = false;
    QObject::connect(&scan, &CAppFolderScan::RowsRead,
                     [&](const QList<CAppBrowserRow>& batch) { rows << batch; });
    QObject::connect(&scan, &CAppFolderScan::Finished, [&] { finished = true; });
    // Start returns at once; rows arrive in RowsRead batches while events are pumped, followed by
    // Finished.
    scan.Start(dir.path());
    EXPECT_TRUE(scan.IsRunning());
    QElapsedTimer timer;
    timer.start();
    while (!finished && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(scan.IsRunning());
    EXPECT_EQ(rows.size(), 26);
    for (const CAppBrowserRow& row : rows)
        EXPECT_FALSE(row.corrupt) << row.path.toStdString();

    // A stopped scan hands nothing over, even rows already read.
    rows.clear();
    finished = false;
    scan.Start(dir.path());
    // Stopping straight after Start can leave the worker with rows already read, but none are
    // delivered and Finished is not sent.
    scan.Stop();
    QCoreApplication::processEvents();
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_FALSE(finished);

    // An empty or missing folder finishes with no rows.
    QTemporaryDir empty;
    // finished is still false from the stopped run, so the wait below sees only this scan's
    // Finished.
    scan.Start(empty.path());
    timer.restart();
    while (!finished && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(rows.isEmpty());
}

namespace {

// A row reader that holds the worker inside the second file it reads until the test lets it go.
struct Latch
{
    // Released by the reader once it is inside the second file, so the test knows where the worker
    // stands.
    QSemaphore entered;
    // Released by the test to let the held reader go on.
    QSemaphore release;
    // Counts reader calls across the worker's whole run.
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> toldToStop{false};

    CAppFolderScan::RowReader Reader(const std::shared_ptr<Latch>& self)
    {
        return [self](const QString& path, const CAppKeys& keys, const std::atomic<bool>& stop) {
            // calls++ yields the old count, so the hold happens only on the second file.
            if (self->calls++ == 1) {
                self->inside = true;
                self->entered.release();
                // Only a safety net: a Stop that waited for the file would end here, a minute late.
                self->release.tryAcquire(1, 60000);
                // Records whether the scan had raised stop by the time the reader was let go.
                self->toldToStop = stop.load();
                self->inside = false;
            }
            // The real reader still runs with the same stop flag, so a stopped read gives up
            // inside the file.
            return CAppBrowserRow::Read(path, keys, &stop);
        };
    }
};

// Pumps events for up to 10 s until done holds, and sends DeferredDelete events as well, so
// objects released with deleteLater are removed during the wait.
bool WaitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

} // namespace

// A row arrives as soon as its file is read. Stop, and the scan's end, return while the worker is
// still inside a file; that worker is told to stop, and nothing it read arrives afterwards.
TEST_F(AppBrowserFolder, StopNeverWaitsForTheFileBeingRead)
{
    const QString id = QString::fromUtf16(kId);
    for (int i = 0; i < 3; ++i)
        Make(u"app%1.zlk"_qs.arg(i), id, {{u"setup"_qs, Setups({"S"})}});

    // Both ways of ending a scan, Stop and destroying it, must behave the same.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "scan destroyed" : "Stop");
        auto latch = std::make_shared<Latch>();
        auto scan = std::make_unique<CAppFolderScan>();
        // The reader holds a shared_ptr to the latch, so the latch outlives the test's own pointer
        // while a worker may still be running it.
        scan->SetRowReader(latch->Reader(latch));
        QList<CAppBrowserRow> rows;
        bool finished = false;
        QObject::connect(scan.get(), &CAppFolderScan::RowsRead,
                         [&](const QList<CAppBrowserRow>& batch) { rows << batch; });
        QObject::connect(scan.get(), &CAppFolderScan::Finished, [&] { finished = true; });
        scan->Start(dir.path());
        // The test waits until the worker is held in the second file; by then the first file's row
        // should arrive on its own.
        ASSERT_TRUE(latch->entered.tryAcquire(1, 10000));
        EXPECT_TRUE(WaitFor([&] { return rows.size() == 1; }));
        EXPECT_TRUE(latch->inside) << "the first row came while the worker reads the second file";

        if (destroy)
            scan.reset();
        else
            scan->Stop();
        // The worker is still inside the file, so Stop or the destructor returned before that file
        // was finished.
        EXPECT_TRUE(latch->inside) << "the scan ended without waiting for the file";
        latch->release.release();
        // WorkersRunning counts workers across all scans, and zero means the released worker has
        // ended.
        EXPECT_TRUE(WaitFor([] { return CAppFolderScan::WorkersRunning() == 0; }));
        EXPECT_TRUE(latch->toldToStop);
        // Only the first two files were started; the third never is.
        EXPECT_EQ(latch->calls, 2) << "no file is started after the end";
        QCoreApplication::processEvents();
        // The second file's row, read after the end, is never delivered, and Finished is never
        // sent.
        EXPECT_EQ(rows.size(), 1);
        EXPECT_FALSE(finished);
    }

    // Told to stop, the reading gives up before a section is read: the row is left incomplete.
    const std::atomic<bool> stop{true};
    // With stop already set, Read returns a corrupt row; the same file read without a stop flag
    // comes out whole.
    EXPECT_TRUE(CAppBrowserRow::Read(Path(u"app0.zlk"_qs), CAppKeys::Defaults(), &stop).corrupt);
    EXPECT_FALSE(CAppBrowserRow::Read(Path(u"app0.zlk"_qs)).corrupt);
}
