#include "apps/gui/CDlgInstallLosses.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "Screenshot.h"
#include "TestPrinters.h"

// An Upgrade of three machines, two of which lose datasets: each machine's line names them; Cancel is the
// default, so Enter pressed once more does not install.
TEST(CDlgInstallLosses, NamesTheDatasetsEachMachineLoses)
{
    CInstallLosses losses;
    losses.application = u"Press 2.0"_qs;
    losses.installType = u"Upgrade"_qs;
    losses.dataset = u"DataSet1"_qs;
    losses.machines = 3;
    losses.removed = {{u"press-05"_qs, {u"Night"_qs}}, {u"press-07"_qs, {u"Night"_qs, u"Weekend"_qs}}};
    CDlgInstallLosses dialog(losses);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), u"Install Application"_qs);
    EXPECT_EQ(dialog.Question()->text(), losses.Question());
    ASSERT_EQ(dialog.Datasets()->count(), 2);
    EXPECT_EQ(dialog.Datasets()->item(0)->text(), u"press-05: Night will be removed"_qs);
    EXPECT_EQ(dialog.Datasets()->item(1)->text(), u"press-07: Night, Weekend will be removed"_qs);
    EXPECT_TRUE(dialog.CancelButton()->isDefault());
    EXPECT_TRUE(SaveScreenshot(dialog, u"install-datasets-removed"_qs));
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // New Install on machines running the same application: the count, no list.
    CInstallLosses replaced;
    replaced.application = u"Press 2.0"_qs;
    replaced.installType = u"New Install"_qs;
    replaced.machines = 4;
    replaced.valuesReplaced = 3;
    CDlgInstallLosses question(replaced);
    question.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&question));
    EXPECT_FALSE(question.Datasets()->isVisible());
    EXPECT_TRUE(question.Question()->text().contains(u"3 machines"_qs));
    question.InstallButton()->click();
    EXPECT_EQ(question.result(), QDialog::Accepted);
}
