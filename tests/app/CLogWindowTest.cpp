#include "app/CLogWindow.h"
#include "app/CGSplitter.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

namespace {

TEST(CLogWindow, StartsHiddenReadOnlyAndGrey)
{
    CLogWindow log;
    EXPECT_TRUE(log.isHidden());
    EXPECT_TRUE(log.IsReadOnly());
    EXPECT_EQ(log.BackgroundColour(), QColor(240, 240, 240));
    EXPECT_EQ(log.LimitText(), 32768);
    EXPECT_TRUE(log.Text().isEmpty());
}

TEST(CLogWindow, AppendLogEndsLinesWithCrLf)
{
    CLogWindow log;
    log.AppendLog(u"Broadcasting...", 1);
    log.AppendLog(u"Interface 10.0.0.1 : ", 0);
    log.AppendLog(u"OK", 1);
    log.AppendLog(u"<TOVI>\n<X/>\r\n</TOVI>", 2);
    EXPECT_EQ(log.Text(), "Broadcasting...\r\nInterface 10.0.0.1 : OK\r\n<TOVI>\r\n<X/>\r\n</TOVI>\r\n\r\n");

    // A selection made by the operator does not decide where the next line goes.
    log.SelectAllText();
    log.AppendLog(u"end", 0);
    EXPECT_TRUE(log.Text().endsWith("\r\n\r\nend"));
}

TEST(CLogWindow, FullLogDropsItsOldestLinesAndShowsTheNewest)
{
    CLogWindow log;
    const auto line = [](int n) { return QString::number(n).leftJustified(98, u'x'); }; // 100 with CR LF
    for (int i = 0; i < 327; ++i)
        log.AppendLog(line(i), 1);
    EXPECT_EQ(log.TextLength(), 32700);
    EXPECT_TRUE(log.Text().startsWith(line(0) + "\r\n"));

    // 100 more do not fit: the first line goes, whole, and the new one is shown complete.
    log.AppendLog(line(327), 1);
    EXPECT_EQ(log.TextLength(), 32700);
    EXPECT_TRUE(log.Text().startsWith(line(1) + "\r\n"));
    EXPECT_TRUE(log.Text().endsWith(line(327) + "\r\n"));

    // Long after the limit, the newest replies keep appearing.
    for (int i = 328; i < 1000; ++i)
        log.AppendLog(line(i), 1);
    log.AppendLog(u"Received message from 198.18.1.7", 0);
    EXPECT_LE(log.TextLength(), 32768);
    EXPECT_TRUE(log.Text().endsWith(line(999) + "\r\nReceived message from 198.18.1.7"));
    EXPECT_EQ(log.Text().section(u"\r\n"_qs, 0, 0).size(), 98); // only whole lines were dropped

    // A piece larger than the whole log: its beginning fills the log.
    log.AppendLog(QString(40000, u'y'), 0);
    EXPECT_EQ(log.TextLength(), 32768);
    EXPECT_EQ(log.Text(), QString(32768, u'y'));

    log.Clear();
    log.AppendLog(u"Installing", 1);
    EXPECT_EQ(log.Text(), "Installing\r\n");
}

// Install reports are entries: a full log drops whole reports, oldest first, never the top of one.
TEST(CLogWindow, AFullLogDropsWholeEntries)
{
    CLogWindow log;
    const auto report = [&log](int n) {
        log.BeginEntry();
        log.AppendLog(u"----- report %1 -----"_qs.arg(n), 1);
        for (int i = 0; i < 100; ++i)
            log.AppendLog(u"pin %1 of report %2"_qs.arg(i).arg(n).leftJustified(98, u'.'), 1);
    };
    for (int n = 1; n <= 3; ++n)
        report(n);
    EXPECT_TRUE(log.Text().startsWith(u"----- report 1 -----\r\n"_qs));
    report(4); // 4 x 10,000 does not fit in 32,768: report 1 goes, whole
    EXPECT_TRUE(log.Text().startsWith(u"----- report 2 -----\r\n"_qs)) << log.Text().left(40).toStdString();
    EXPECT_TRUE(log.Text().endsWith(u"pin 99 of report 4"_qs.leftJustified(98, u'.') + u"\r\n"_qs));
    report(5);
    EXPECT_TRUE(log.Text().startsWith(u"----- report 3 -----\r\n"_qs)) << log.Text().left(40).toStdString();
}

TEST(CLogWindow, KeysCopyTheWholeLogAndEditNothing)
{
    CLogWindow log;
    log.AppendLog(u"first", 1);
    log.AppendLog(u"second", 1);
    QWidget* editor = log.Editor();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "first\r\nsecond\r\n");
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Q);
    EXPECT_EQ(log.Text(), "first\r\nsecond\r\n");
}

TEST(CLogWindow, WrittenWhileHiddenShowsWhenShownAgain)
{
    CGSplitter splitter;
    auto* top = new QWidget;
    auto* log = new CLogWindow;
    splitter.SetPanes(top, log);
    splitter.SetMinimum(80);
    splitter.SetPosition(80);
    splitter.resize(400, 300);
    splitter.show();
    EXPECT_TRUE(top->isVisible());
    EXPECT_FALSE(log->isVisible()) << "the log starts hidden";
    splitter.SetSecondShown(false);
    splitter.Layout();
    EXPECT_EQ(top->geometry(), QRect(0, 0, 400, 300));

    log->AppendLog(u"while hidden", 1);
    splitter.SetSecondShown(true);
    splitter.Layout();
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(log->geometry(), QRect(0, 87, 400, 213)) << "where the bar was set";
    EXPECT_EQ(log->Text(), "while hidden\r\n");
}

} // namespace
