/*
 * Checks the application browser against a temporary folder holding three application files and
 * one unreadable file. The fixture clears the stored settings, writes the files with padding that
 * fixes their sizes, and waits for the background folder scan through the FolderRead signal.
 * Helpers find rows by the Application column and click them through the list's viewport, as a
 * user would. The tests cover listing, sorting by size, choosing a row, starting from a file,
 * typing a path, and the stored size and splitter position.
 */
#include "apps/gui/CDlgAppBrowser.h"
#include "app/CGSplitter.h"
#include "apps/CAppListModel.h"
#include "ui/CGBCGPEdit.h"

#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include "Screenshot.h"
#include "TestHelpers.h"
#include "TestPrinters.h"
#include "apps/AppFileWriter.h"

using AppFileWriter::Info;
using AppFileWriter::Setups;

namespace {

// Every dialog in these tests and the QSettings read-back use this name, so they share one
// settings store that SetUp clears before each test.
constexpr auto kRegistryName = u"toviconf-browser-test";

class CDlgAppBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Test mode sends settings to a test location. The clear that follows means a size or
        // splitter position left by an earlier test cannot change the defaults that
        // KeepsItsPlaceAndSplitter expects.
        QStandardPaths::setTestModeEnabled(true); // the settings go to the test location
        QSettings(u"Korvane Ltd"_qs, QString::fromUtf16(kRegistryName)).clear();
        const QString id = u"6A1F3C2E-0D4B-4E8A-9C11-5B7E2F0A9D34"_qs;
        // The padding sets the file sizes. Conveyor's 40000 bytes, Packing line's 900 × 1024 =
        // 921600 and Boiler's 1400000 give the size order that the sort test checks.
        Make(u"Conveyor"_qs, id,
             "<APPVERSION>3.2</APPVERSION><DATETIME>2025/11/03 14:20:00</DATETIME>"
             "<VZELKOR>4v3</VZELKOR>",
             {"DataSet1", "Night", "!Factory"}, 40000);
        Make(u"Boiler"_qs, id, "<APPVERSION>1.7</APPVERSION><DATETIME>2024/06/18 09:05:41</DATETIME>",
             {"DataSet1"}, 1400000);
        Make(u"Packing line"_qs, id,
             "<APPVERSION>2.0.4</APPVERSION><DATETIME>2026/01/09 17:45:12</DATETIME>"
             "<VZELKOR>4v2</VZELKOR>",
             {"Summer", "Winter"}, 900 * 1024);
        // An 11-byte file that cannot be read as an application. It is still listed, with
        // "<corrupt>" as its version, and as the smallest file it sorts first by size.
        WriteAll(dir.filePath(u"Damaged.zlk"_qs), QByteArray("<abzlk>\0\0\0\x40", 11));
    }

    void Make(const QString& name, const QString& id, const QByteArray& info,
              const std::vector<QByteArray>& setups, int padding)
    {
        // Each file gets an info section, a setup section with the given dataset names and a pad
        // section of `padding` bytes of 'x'.
        AppFileWriter::Write(dir.filePath(name + QStringLiteral(".zlk")), id,
                             {{u"info"_qs, Info(info)},
                              {u"setup"_qs, Setups(setups, "<FTP/>")},
                              {u"pad"_qs, QByteArray(padding, 'x'), false}});
    }

    // Returns at once if the scan has already ended. Otherwise it waits up to 10 s for FolderRead,
    // and a timeout makes the caller's ASSERT fail.
    static bool WaitForRows(CDlgAppBrowser& browser)
    {
        if (!browser.IsScanning())
            return true;
        QSignalSpy read(&browser, &CDlgAppBrowser::FolderRead);
        return read.wait(10000);
    }

    // Answers -1 when no row's Application text matches the name.
    static int RowOf(const CDlgAppBrowser& browser, QStringView name)
    {
        for (int i = 0; i < browser.Rows()->rowCount(); ++i) {
            if (browser.Rows()->Row(i).texts[CAppBrowserRow::Application] == name)
                return i;
        }
        return -1;
    }

    static QStringList Names(const CDlgAppBrowser& browser)
    {
        QStringList names;
        for (int i = 0; i < browser.Rows()->rowCount(); ++i)
            names << browser.Rows()->Row(i).texts[CAppBrowserRow::Application];
        return names;
    }

    // Clicks the centre of the row's first cell. With `twice`, a double-click follows the click,
    // which is how a real double-click arrives.
    static void Click(CDlgAppBrowser& browser, int row, bool twice = false)
    {
        QTreeView* list = browser.List();
        const QRect rect = list->visualRect(browser.Rows()->index(row, 0));
        // A double-click reaches a widget as a click and then the double-click event.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        if (twice)
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Each test gets a fresh folder, removed when the fixture ends.
    QTemporaryDir dir;
};

} // namespace

TEST_F(CDlgAppBrowserTest, ListsTheFolderAndChoosesAFile)
{
    CDlgAppBrowser browser(dir.path(), QString::fromUtf16(kRegistryName));
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    ASSERT_TRUE(WaitForRows(browser));

    // The tree reads its folders in the background and then brings the shown one into view.
    QTreeView* tree = browser.FolderTree();
    // Waits up to 5 s for the tree to scroll the current folder into its viewport.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return tree->viewport()->rect().contains(tree->visualRect(tree->currentIndex())); }, 5000));
    EXPECT_EQ(tree->currentIndex().data().toString(), QDir(dir.path()).dirName());
    EXPECT_EQ(browser.windowTitle(), u"Application Browser"_qs);
    EXPECT_EQ(browser.PathField()->Text(), QDir::toNativeSeparators(dir.path()));
    // Rows first appear in ascending order of application name.
    EXPECT_EQ(Names(browser), QStringList({u"Boiler"_qs, u"Conveyor"_qs, u"Damaged"_qs, u"Packing line"_qs}));
    const CAppBrowserRow& conveyor = browser.Rows()->Row(RowOf(browser, u"Conveyor"));
    EXPECT_EQ(conveyor.texts[CAppBrowserRow::Datasets], u"DataSet1,Night,!Factory"_qs);
    EXPECT_EQ(conveyor.texts[CAppBrowserRow::VZelkor], u"4v3"_qs);
    // 1400000 / 1048576 ≈ 1.34, which is shown as "1.3M".
    EXPECT_EQ(browser.Rows()->Row(RowOf(browser, u"Boiler")).texts[CAppBrowserRow::Size], u"1.3M"_qs);
    EXPECT_EQ(browser.Rows()->Row(RowOf(browser, u"Damaged")).texts[CAppBrowserRow::Version],
              u"<corrupt>"_qs);
    // OK stays disabled until a readable row is chosen.
    EXPECT_FALSE(browser.OkButton()->isEnabled());

    // Size sorts by number: the 900K app before the 1.3M one.
    QHeaderView* header = browser.List()->header();
    // Clicking 10 px inside the Size header section sorts by that column.
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(CAppBrowserRow::Size) + 10, header->height() / 2));
    EXPECT_EQ(browser.Rows()->SortColumn(), int(CAppBrowserRow::Size));
    // The sizes order the rows: 11 bytes, about 40 KB, 900 KiB, then about 1.3 MiB.
    EXPECT_EQ(Names(browser), QStringList({u"Damaged"_qs, u"Conveyor"_qs, u"Packing line"_qs, u"Boiler"_qs}));

    Click(browser, RowOf(browser, u"Damaged"));
    EXPECT_FALSE(browser.OkButton()->isEnabled()) << "a corrupt row cannot be chosen";
    // A double-click on the corrupt row neither accepts the dialog nor closes it.
    Click(browser, RowOf(browser, u"Damaged"), true);
    EXPECT_TRUE(browser.isVisible());

    Click(browser, RowOf(browser, u"Packing line"));
    EXPECT_TRUE(browser.OkButton()->isEnabled());
    // SaveScreenshot returns true when no screenshot folder is set, so this passes in ordinary
    // runs.
    EXPECT_TRUE(SaveScreenshot(browser, u"application-browser"_qs));
    // Before this accept, Path gives the shown folder; once a row is accepted it gives the chosen
    // file.
    Click(browser, RowOf(browser, u"Boiler"), true);
    EXPECT_EQ(browser.result(), QDialog::Accepted);
    EXPECT_EQ(browser.Path(), dir.filePath(u"Boiler.zlk"_qs));
}

TEST_F(CDlgAppBrowserTest, AnotherFolderAndAFileAsStart)
{
    QTemporaryDir empty;
    // The starting path is a file, and the browser opens the folder that holds it.
    CDlgAppBrowser browser(dir.filePath(u"Boiler.zlk"_qs), QString::fromUtf16(kRegistryName));
    ASSERT_TRUE(WaitForRows(browser));
    EXPECT_EQ(browser.Path(), dir.path()) << "a file opens its folder";
    EXPECT_EQ(browser.Rows()->rowCount(), 4);
    EXPECT_EQ(browser.FolderTree()->currentIndex().data().toString(), QDir(dir.path()).dirName());

    // A row is chosen first, so the test shows that moving to an empty folder disables OK again.
    Click(browser, 0);
    browser.SelectFolder(empty.path());
    ASSERT_TRUE(WaitForRows(browser));
    EXPECT_EQ(browser.Rows()->rowCount(), 0);
    EXPECT_FALSE(browser.OkButton()->isEnabled());
    EXPECT_EQ(browser.PathField()->Text(), QDir::toNativeSeparators(empty.path()));
    // accept() with no row chosen does not make the result Accepted.
    browser.accept();
    EXPECT_NE(browser.result(), QDialog::Accepted) << "OK needs a row";
}

// A path typed in the path field and Enter go there (not OK); a path that is no folder changes nothing.
TEST_F(CDlgAppBrowserTest, ATypedPathIsShown)
{
    QTemporaryDir empty;
    CDlgAppBrowser browser(empty.path(), QString::fromUtf16(kRegistryName));
    ASSERT_TRUE(WaitForRows(browser));
    EXPECT_EQ(browser.Rows()->rowCount(), 0);
    // The typed path is a file. Return in the path field opens its folder and does not press OK.
    browser.PathField()->SetText(QDir::toNativeSeparators(dir.filePath(u"Boiler.zlk"_qs)));
    QTest::keyClick(browser.PathField()->LineEdit(), Qt::Key_Return);
    ASSERT_TRUE(WaitForRows(browser));
    EXPECT_EQ(browser.Path(), dir.path());
    EXPECT_EQ(browser.Rows()->rowCount(), 4);
    EXPECT_NE(browser.result(), QDialog::Accepted);

    browser.PathField()->SetText(dir.filePath(u"no such folder"_qs));
    // A path that is not a folder makes GoToTypedPath return false, and Path keeps the folder
    // shown before.
    EXPECT_FALSE(browser.GoToTypedPath());
    EXPECT_EQ(browser.Path(), dir.path());
}

TEST_F(CDlgAppBrowserTest, KeepsItsPlaceAndSplitter)
{
    {
        // The inner scope destroys the dialog before its settings are read back below.
        CDlgAppBrowser browser(dir.path(), QString::fromUtf16(kRegistryName));
        browser.show();
        EXPECT_EQ(browser.Splitter()->Position(), CDlgAppBrowser::kSplitterStored);
        EXPECT_EQ(browser.size(), QSize(1000, 480));
        // The splitter is inset by 12 px on each side, 48 px at the top and 48 px at the bottom:
        // 976 × 384 in a 1000 × 480 dialog.
        EXPECT_EQ(browser.Splitter()->QWidget::geometry(), QRect(12, 48, 1000 - 24, 480 - 96));
        browser.resize(1100, 600);
        browser.move(40, 30);
        browser.Splitter()->SetPosition(330);
        browser.reject();
    }
    QSettings settings(u"Korvane Ltd"_qs, QString::fromUtf16(kRegistryName));
    EXPECT_EQ(settings.value(u"AppBrowser/SplitterPos"_qs).toInt(), 330);

    CDlgAppBrowser again(dir.path(), QString::fromUtf16(kRegistryName));
    again.show();
    EXPECT_EQ(again.Splitter()->Position(), 330);
    EXPECT_EQ(again.size(), QSize(1100, 600));
    EXPECT_EQ(again.Splitter()->QWidget::geometry(), QRect(12, 48, 1100 - 24, 600 - 96));
    // OK is 75 × 24, with its left edge 174 px from the right and its top 36 px from the bottom.
    EXPECT_EQ(again.OkButton()->geometry(), QRect(1100 - 174, 600 - 36, 75, 24));
    again.resize(200, 100);
    // Any smaller size is raised to the 1000 × 480 minimum.
    EXPECT_EQ(again.size(), QSize(1000, 480)) << "never smaller";
}
