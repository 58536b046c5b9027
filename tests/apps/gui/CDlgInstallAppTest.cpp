/*
 * Checks the install dialog built from a CInstallDialogInput. It covers which datasets and install
 * types are offered, how option rows are marked and locked, how Custom choices survive type
 * changes, what OK and Cancel hand back, and where the keyboard starts. Input builds a typical
 * single-machine input, which tests then alter. Button finds a push button through its "controlId"
 * property.
 */
#include "apps/gui/CDlgInstallApp.h"
#include "ui/CGBCGPComboBox.h"
#include "ui/CGBCGPEdit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "Screenshot.h"
#include "TestPrinters.h"

namespace {

// Default settings flags for Input; ShowsTheRules uses kBaseSettingsFlags instead.
constexpr uint32_t kAllSettings = 0x3FE;

CInstallDialogInput Input(bool firmware5 = true, uint32_t flags = kAllSettings)
{
    CInstallDialogInput input;
    input.targetText = u"198.18.1.5"_qs;
    input.datasetNames = {u"DataSet1"_qs, u"Night"_qs, u"!Factory"_qs};
    // The default is given in lower case, yet "Night" is preselected, so the match ignores case.
    input.defaultDataset = u"night"_qs;
    input.appVersion = u"4.2.1"_qs;
    input.allFirmware5 = firmware5;
    input.upgradePossible = true;
    input.appSettingsFlags = flags;
    return input;
}

QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

QPushButton* Button(QWidget& dialog, int id)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        // Buttons are told apart by the "controlId" property, compared with the dialog's Id
        // constants.
        if (button->property("controlId").toInt() == id)
            return button;
    }
    return nullptr;
}

} // namespace

TEST(CDlgInstallApp, ShowsTheRules)
{
    CDlgInstallApp dialog(Input(true, CInstallOptions::kBaseSettingsFlags));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    EXPECT_EQ(dialog.windowTitle(), u"Remote System"_qs);
    EXPECT_EQ(dialog.TargetField()->Text(), u"198.18.1.5"_qs);
    EXPECT_TRUE(dialog.TargetField()->isEnabled());
    // "!Factory" is not offered: names starting with "!" are left out of the list.
    EXPECT_EQ(Items(dialog.DatasetList()), QStringList({u"DataSet1"_qs, u"Night"_qs}));
    EXPECT_EQ(dialog.DatasetList()->currentText(), u"Night"_qs);
    EXPECT_EQ(Items(dialog.TypeList()), QStringList({u"New Install"_qs, u"Upgrade"_qs, u"Custom"_qs}));
    // With upgradePossible set, Upgrade is preselected.
    EXPECT_EQ(dialog.TypeList()->currentText(), u"Upgrade"_qs)
        << "preselected: it keeps the machines' values";
    // Switching to New Install makes every option row fixed, which the loop below checks.
    dialog.TypeList()->setCurrentIndex(0); // New Install

    const QColor orange(255, 127, 0);
    // For each row, a marked row gets " [*]" and orange text. "Use application values" is offered
    // only on unmarked rows other than 5, 9 and 11. Each list sits right of its label, and rows
    // are kRowPitch apart from kRowTop.
    for (int k = 0; k < CInstallOptions::kCount; ++k) {
        SCOPED_TRACE(k);
        const bool marked = CInstallOptions::IsMarked(k, CInstallOptions::kBaseSettingsFlags);
        const QLabel* label = dialog.OptionLabel(k);
        EXPECT_EQ(label->text().endsWith(u" [*]"), marked);
        EXPECT_EQ(label->palette().color(QPalette::WindowText) == orange, marked);
        EXPECT_FALSE(dialog.OptionList(k)->isEnabled()) << "New Install rows are fixed";
        EXPECT_EQ(dialog.OptionList(k)->findText(u"Use application values"_qs) >= 0,
                  !marked && k != 5 && k != 9 && k != 11);
        if (marked) {
            EXPECT_EQ(dialog.OptionList(k)->currentText(), u"Use target values"_qs);
        }
        EXPECT_GT(dialog.OptionList(k)->geometry().left(), label->geometry().left());
        EXPECT_EQ(dialog.OptionList(k)->geometry().top(),
                  CDlgInstallApp::kRowTop + k * CDlgInstallApp::kRowPitch);
    }
    EXPECT_EQ(dialog.OptionList(7)->currentText(), u"Use application values"_qs) << "printer settings always";
    EXPECT_EQ(dialog.OptionList(11)->currentText(), u"Reset/clear"_qs) << "Totals cleared by New Install";
    // Save and Delete are hidden for this input.
    EXPECT_FALSE(Button(dialog, CDlgInstallApp::IdSave)->isVisible());
    EXPECT_FALSE(Button(dialog, CDlgInstallApp::IdDelete)->isVisible());
    EXPECT_TRUE(SaveScreenshot(dialog, u"install-dialog"_qs));

    // Several targets, firmware 4 and no upgrade: the target field is locked and only New Install
    // is offered. The one visible dataset locks the dataset list.
    CInstallDialogInput several = Input(false);
    several.targetText = u"<multiple>"_qs;
    several.multipleTargets = true;
    several.upgradePossible = false;
    several.datasetNames = {u"DataSet1"_qs, u"!Factory"_qs};
    CDlgInstallApp fixed(several);
    EXPECT_FALSE(fixed.TargetField()->isEnabled());
    EXPECT_EQ(Items(fixed.DatasetList()), QStringList({u"DataSet1"_qs}));
    EXPECT_FALSE(fixed.DatasetList()->isEnabled()) << "a single dataset cannot be changed";
    EXPECT_EQ(Items(fixed.TypeList()), QStringList({u"New Install"_qs}));

    several.datasetNames.clear();
    // With no dataset at all, the list and its label are hidden. The dialog is shown so that
    // isVisible reflects this.
    CDlgInstallApp none(several);
    none.show();
    EXPECT_FALSE(none.DatasetList()->isVisible());
    EXPECT_FALSE(none.DatasetLabel()->isVisible());
}

TEST(CDlgInstallApp, CustomRowsComeBackAndOkHandsOverTheChoices)
{
    CInstallDialogInput input = Input();
    // The saved Custom word sets row 0 to UseApp, starting from an all-clear word.
    input.customOptions = CInstallOptions::WithChoice(0, 0, CInstallOptions::UseApp);
    CDlgInstallApp dialog(input);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // Index 2 is Custom: its rows become editable and show the saved choices.
    dialog.TypeList()->setCurrentIndex(2); // Custom
    EXPECT_TRUE(dialog.OptionList(4)->isEnabled());
    EXPECT_EQ(dialog.OptionList(0)->currentText(), u"Use application values"_qs);
    // The operator picks "Reset/clear" for Historicals with the keyboard.
    dialog.OptionList(4)->setFocus();
    // End selects the list's last item, "Reset/clear".
    QTest::keyClick(dialog.OptionList(4), Qt::Key_End);
    EXPECT_EQ(dialog.OptionList(4)->currentText(), u"Reset/clear"_qs);

    // New Install shows its fixed values. Coming back to Custom restores the row edited before.
    dialog.TypeList()->setCurrentIndex(0);
    EXPECT_EQ(dialog.OptionList(4)->currentText(), u"Use application values"_qs);
    EXPECT_FALSE(dialog.OptionList(4)->isEnabled());
    dialog.TypeList()->setCurrentIndex(2);
    EXPECT_EQ(dialog.OptionList(4)->currentText(), u"Reset/clear"_qs) << "Custom's rows kept";

    QTest::keyClicks(dialog.PasswordField()->LineEdit(), u"pw"_qs);
    dialog.TargetField()->SetText(u"198.18.1.9"_qs);
    // OK stores the result. Both option words equal the saved word with row 4 set to Reset, Custom
    // gives type code 8, and the dataset stays at the preselected "Night".
    QTest::mouseClick(Button(dialog, CDlgInstallApp::IdOk), Qt::LeftButton);
    ASSERT_TRUE(dialog.Result());
    const CInstallDialogResult& result = *dialog.Result();
    const uint64_t expected = CInstallOptions::WithChoice(input.customOptions, 4, CInstallOptions::Reset);
    EXPECT_EQ(result.options, expected);
    EXPECT_EQ(result.customOptions, expected);
    EXPECT_EQ(result.installTypeCode, 8);
    EXPECT_EQ(result.dataset, u"Night"_qs);
    EXPECT_EQ(result.targetText, u"198.18.1.9"_qs);
    EXPECT_EQ(result.adminPassword, u"pw"_qs);
}

TEST(CDlgInstallApp, RunGivesNothingOnCancel)
{
    CDlgInstallApp dialog(Input(false));
    // A zero-delay timer runs only once Run has entered the dialog's event loop, so the click
    // reaches the open dialog. On Cancel, Run returns an empty optional.
    QTimer::singleShot(0, &dialog,
                       [&] { QTest::mouseClick(Button(dialog, CDlgInstallApp::IdCancel), Qt::LeftButton); });
    EXPECT_FALSE(dialog.Run());

    dialog.DatasetList()->setCurrentIndex(0);
    // Return presses the default button, which accepts the dialog.
    QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Return); });
    const std::optional<CInstallDialogResult> result = dialog.Run();
    ASSERT_TRUE(result);
    // Enter takes the preselected Upgrade: the machines keep their values.
    EXPECT_EQ(result->installTypeCode, 4);
    EXPECT_EQ(result->options, CInstallOptions::kUpgradePreset);
    EXPECT_EQ(result->dataset, u"DataSet1"_qs);
}

// The install dialog for one machine opens with its address filled in: the keyboard goes to the
// password, so that a password typed at once never overwrites the address; an empty address keeps it.
TEST(CDlgInstallApp, AFilledInAddressLeavesTheKeyboardToThePassword)
{
    // Runs once with an address filled in and once with an empty one.
    for (const QString& target : {u"198.18.1.5"_qs, QString()}) {
        CInstallDialogInput input = Input();
        input.targetText = target;
        CDlgInstallApp dialog(input);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // The keys go to whichever widget has focus when the dialog opens.
        QTest::keyClicks(QApplication::focusWidget(), u"secret"_qs);
        EXPECT_EQ(dialog.TargetField()->Text(), target.isEmpty() ? u"secret"_qs : target);
        EXPECT_EQ(dialog.PasswordField()->Text(), target.isEmpty() ? QString() : u"secret"_qs);
    }
}
