// The session dialogs driven with keys and clicks: Remote System's target rules, Password Required, and
// Configure Machine's OK rule, DHCP and password colour.

#include "TestHelpers.h"
#include "machines/CMachine.h"
#include "machines/CMachineList.h"
#include "machines/gui/CIpAddressEdit.h"
#include "session/gui/CDlgConfigureMachine.h"
#include "session/gui/CDlgPassword.h"
#include "session/gui/CDlgRemoteMachine.h"
#include "ui/CGBCGPEdit.h"

#include "Screenshot.h"
#include "TestPrinters.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Field = CDlgConfigureMachine::Field;

namespace {

// Focus is set first so the field is the focus widget while it takes the keys, as after a user's
// click; the keys themselves go straight to the widget given.
void Type(QWidget* into, const QString& text)
{
    into->setFocus();
    QTest::keyClicks(into, text);
}

// Old octets are cleared first. Each character then goes to whatever part has focus at that
// moment, not always to part 0, so any move of focus between parts that the edit makes as keys
// arrive decides where the digits land.
void TypeAddress(CIpAddressEdit* field, const QString& text)
{
    field->Clear();
    field->Part(0)->setFocus();
    for (const QChar c : text)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}

// A click on the box itself (the check box's row is wider than its label).
void Toggle(QCheckBox* box)
{
    // x = 6 at half the height aims at the indicator on the box's left edge, not the centre of the
    // wide row.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// An ASSERT in a void helper ends only this helper on failure. The calling test goes on with a
// dialog that may not be exposed, and gtest still records the failure.
void Show(QWidget& dialog)
{
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
}

CMachine Machine(const char16_t* address)
{
    CMachine record(Ip(address), true);
    record.dhcp[0] = u"Static"_s;
    record.ip = {QString::fromUtf16(address), u"10.0.0.7"_s};
    record.netmask = {u"255.255.0.0"_s, u"255.255.255.0"_s};
    record.gateway = u"198.18.0.1"_s;
    record.comment = u"Press 4"_s;
    return record;
}

} // namespace

TEST(RemoteSystemDialogTest, TargetFollowsTheSelection)
{
    // The lists hold pointers to these three records, so the records must outlive every dialog
    // built in the loop.
    CMachine a = Machine(u"198.18.1.2"), b = Machine(u"198.18.1.3"), c = Machine(u"198.18.1.4");
    struct Case
    {
        CMachineList machines;
        QString shown;
        bool fixed;
    };
    const Case cases[] = {
        {{&a}, u"198.18.1.2"_s, true},
        {{&a, &b, &c}, u"<multiple>"_s, true},
        {{}, QString(), false},
    };

    // Each case gets a new dialog. One record shows its address, fixed; three show "<multiple>",
    // fixed; an empty list leaves an empty field to type into.
    for (const Case& k : cases) {
        // The list is copied because the dialog may add to the list it is given (the typed-address
        // test sees a record appear), while the case table is const.
        CMachineList machines = k.machines;
        CDlgRemoteMachine dialog(u"Remote System"_s, u"Name/IP Address"_s, 64, machines);
        dialog.SetAskPassword(true);
        // Over the fields, what the password is for: the operation, its machines and the file.
        const bool named = k.machines.size() == 3;
        // Only the three-machine case sets an operation, so in the other cases both labels checked
        // below must stay hidden.
        if (named)
            dialog.SetOperation(u"Update Firmware: 3 machines"_s, u"CPU_5v3r1-R.zip"_s);
        Show(dialog);
        EXPECT_EQ(dialog.OperationLabel()->isVisible(), named);
        EXPECT_EQ(dialog.FileLabel()->isVisible(), named);
        if (named) {
            EXPECT_EQ(dialog.OperationLabel()->text(), u"Update Firmware: 3 machines"_s);
            EXPECT_EQ(dialog.FileLabel()->text(), u"File: CPU_5v3r1-R.zip"_s);
        }
        EXPECT_EQ(dialog.windowTitle(), u"Remote System"_s);
        EXPECT_EQ(dialog.Label()->text(), u"Name/IP Address"_s);
        EXPECT_EQ(dialog.TargetField()->Text(), k.shown);
        EXPECT_EQ(dialog.TargetField()->isEnabled(), !k.fixed) << k.shown.toStdString();
        EXPECT_TRUE(dialog.PasswordField()->isVisible());
        // The editable target has the keyboard; a fixed one leaves it to the password.
        QWidget* focus = k.fixed ? dialog.PasswordField()->Editor() : dialog.TargetField()->Editor();
        EXPECT_TRUE(focus->hasFocus()) << k.shown.toStdString();
        // SaveScreenshot returns true when no folder is set, so on an ordinary run this check
        // passes and nothing is written.
        if (k.machines.size() == 3) {
            EXPECT_TRUE(SaveScreenshot(dialog, u"remote-system.png"_s));
        }
    }
}

// A filled-in address that may still be edited (Restart of one machine) leaves the keyboard to the
// password: a password typed at once never overwrites the address.
TEST(RemoteSystemDialogTest, AFilledInAddressLeavesTheKeyboardToThePassword)
{
    CDlgTextEntry dialog(u"Remote System"_s, u"Name/IP Address"_s, 64);
    dialog.SetTarget(u"198.18.1.2"_s);
    // Here the target is filled in but still editable, a case between the fixed target and the
    // empty target of the previous test.
    dialog.SetTargetFixed(false);
    dialog.SetAskPassword(true);
    Show(dialog);
    EXPECT_TRUE(dialog.PasswordField()->Editor()->hasFocus());
    // The keys go to whatever widget has focus, as a user's typing would, so a wrong focus would
    // put "secret" into the target.
    QTest::keyClicks(QApplication::focusWidget(), u"secret"_s);
    EXPECT_EQ(dialog.TargetField()->Text(), u"198.18.1.2"_s);
    EXPECT_EQ(dialog.PasswordField()->Text(), u"secret"_s);
}

TEST(RemoteSystemDialogTest, ATypedAddressJoinsTheRunAndAHostNameDoesNot)
{
    // The list starts empty. OK with a typed address appends one record, kept false, which is the
    // same pointer TypedMachine returns.
    CMachineList machines;
    {
        CDlgRemoteMachine dialog(u"Remote System"_s, u"Name/IP Address"_s, 64, machines);
        dialog.SetAskPassword(true);
        Show(dialog);
        Type(dialog.TargetField()->Editor(), u"198.18.1.50"_s);
        Type(dialog.PasswordField()->Editor(), u"s3cret"_s);
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Target(), u"198.18.1.50"_s);
        EXPECT_EQ(dialog.AdminPassword(), u"s3cret"_s);
        ASSERT_EQ(machines.size(), 1);
        EXPECT_EQ(machines.first(), dialog.TypedMachine());
        EXPECT_EQ(machines.first()->address, Ip(u"198.18.1.50"));
        EXPECT_FALSE(machines.first()->kept);
        // The password field shows no text.
        EXPECT_EQ(dialog.PasswordField()->LineEdit()->echoMode(), QLineEdit::Password);
    }
    CMachineList none;
    // SetAskPassword is not called, so the password field stays hidden and Return in the target
    // field alone accepts.
    CDlgRemoteMachine dialog(u"Remote System"_s, u"Name/IP Address"_s, 64, none);
    Show(dialog);
    Type(dialog.TargetField()->Editor(), u"plc-north"_s);
    QTest::keyClick(dialog.TargetField()->Editor(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(dialog.TypedMachine());
    // The dialog has been accepted and hidden by now, so isVisible would be false for every child;
    // isVisibleTo(&dialog) still tells whether the field itself was hidden.
    EXPECT_FALSE(dialog.PasswordField()->isVisibleTo(&dialog)); // not asked for
}

TEST(RemoteSystemDialogTest, TheTargetIsLimitedAndCancelGivesNothing)
{
    // The limit is 8 characters, so of the 12 typed below only "12345678" stays.
    CDlgTextEntry dialog(u"Remote System"_s, u"Name/IP Address"_s, 8);
    dialog.SetTarget(u"198.18.1.2"_s);
    dialog.SetAskPassword(true);
    Show(dialog);
    EXPECT_EQ(dialog.TargetField()->font().pixelSize(), 15);
    // The field is emptied first so that the limit is measured on the typed text alone.
    dialog.TargetField()->SetText(QString());
    Type(dialog.TargetField()->Editor(), u"123456789012"_s);
    EXPECT_EQ(dialog.TargetField()->Text(), u"12345678"_s);
    Type(dialog.PasswordField()->Editor(), u"pw"_s);
    // Cancel drops both edits: the target comes back as it was set and the password is empty,
    // though "pw" was typed.
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.Target(), u"198.18.1.2"_s); // as given, not what was typed
    EXPECT_TRUE(dialog.AdminPassword().isEmpty());
}

TEST(PasswordDialogTest, GivesThePasswordTypedAtMost64Characters)
{
    CDlgPassword dialog;
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), u"Password Required"_s);
    EXPECT_EQ(dialog.PasswordField()->LineEdit()->echoMode(), QLineEdit::Password);
    // 70 characters are typed and 64 kept; Return then accepts without a click on OK.
    Type(dialog.PasswordField()->Editor(), QString(70, u'x'));
    QTest::keyClick(dialog.PasswordField()->Editor(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Password(), QString(64, u'x'));
}

// Open replaces any earlier dialog and destroys it, so one test may open several records in turn;
// the helpers always read the current dialog.
class ConfigureDialogTest : public ::testing::Test
{
protected:
    void Open(const CMachine& record)
    {
        dialog = std::make_unique<CDlgConfigureMachine>(CConfigureSettings::FromMachine(record));
        Show(*dialog);
    }
    CIpAddressEdit* AddressField(Field field) const { return dialog->AddressField(field); }
    bool OkEnabled() const { return dialog->OkButton()->isEnabled(); }

    std::unique_ptr<CDlgConfigureMachine> dialog;
};

TEST_F(ConfigureDialogTest, OpensWithTheRecordAndAnEmptyRedPassword)
{
    CMachine record = Machine(u"198.18.1.7");
    record.ip[1] = u"unset"_s;
    Open(record);
    EXPECT_EQ(dialog->windowTitle(), u"Configure Machine"_s);
    QStringList groups;
    for (const QGroupBox* group : dialog->findChildren<QGroupBox*>())
        groups << group->title();
    EXPECT_EQ(groups, (QStringList{u"Ethernet Interface 1"_s, u"Ethernet Interface 2"_s, u"Unit"_s}));
    EXPECT_EQ(AddressField(CDlgConfigureMachine::Ip1)->Address(), Ip(u"198.18.1.7"));
    EXPECT_EQ(AddressField(CDlgConfigureMachine::Netmask1)->Address(), Ip(u"255.255.0.0"));
    EXPECT_EQ(AddressField(CDlgConfigureMachine::Gateway1)->Address(), Ip(u"198.18.0.1"));
    EXPECT_EQ(AddressField(CDlgConfigureMachine::Ip2)->Address(),
              Ip(u"0.0.0.0")); // a text that does not read shows 0.0.0.0
    EXPECT_EQ(AddressField(CDlgConfigureMachine::Netmask2)->Address(), Ip(u"255.255.255.0"));
    EXPECT_EQ(dialog->CommentField()->Text(), u"Press 4"_s);
    EXPECT_FALSE(dialog->DhcpBox()->isChecked());
    // With an empty password OK is off and the field has the red background (255, 128, 128).
    // Typing turns both around, and emptying the field again restores them.
    EXPECT_FALSE(OkEnabled());
    EXPECT_EQ(dialog->PasswordBackground(), QColor(255, 128, 128));
    EXPECT_TRUE(SaveScreenshot(*dialog, u"configure-machine.png"_s));

    Type(dialog->PasswordField()->Editor(), u"admin"_s);
    EXPECT_TRUE(OkEnabled());
    EXPECT_NE(dialog->PasswordBackground(), QColor(255, 128, 128));
    // Ctrl+A then Backspace empties the field through key handling, like the typing above, rather
    // than through a direct setText.
    QTest::keyClick(dialog->PasswordField()->Editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(dialog->PasswordField()->Editor(), Qt::Key_Backspace);
    EXPECT_FALSE(OkEnabled());
    EXPECT_EQ(dialog->PasswordBackground(), QColor(255, 128, 128));
}

TEST_F(ConfigureDialogTest, OkFollowsTheAddressesAndDhcpDisablesInterfaceOne)
{
    Open(Machine(u"198.18.1.7"));
    Type(dialog->PasswordField()->Editor(), u"admin"_s);
    ASSERT_TRUE(OkEnabled());

    // Static with the same address on both interfaces cannot be confirmed.
    TypeAddress(AddressField(CDlgConfigureMachine::Ip2), u"198.18.1.7"_s);
    EXPECT_FALSE(OkEnabled());
    // DHCP needs no address of its own, and greys out interface 1's fields.
    Toggle(dialog->DhcpBox());
    ASSERT_TRUE(dialog->DhcpBox()->isChecked());
    EXPECT_TRUE(OkEnabled());
    for (const auto field :
         {CDlgConfigureMachine::Ip1, CDlgConfigureMachine::Netmask1, CDlgConfigureMachine::Gateway1})
        EXPECT_FALSE(AddressField(field)->isEnabled()) << field;
    for (const auto field : {CDlgConfigureMachine::Ip2, CDlgConfigureMachine::Netmask2})
        EXPECT_TRUE(AddressField(field)->isEnabled()) << field;
    // Back to static, interface 1's fields are enabled again and the duplicate turns OK off again.
    Toggle(dialog->DhcpBox());
    EXPECT_TRUE(AddressField(CDlgConfigureMachine::Ip1)->isEnabled());
    EXPECT_FALSE(OkEnabled());

    // An address with blank parts counts them as 0: 0.0.0.0 is no address.
    for (int part = 0; part < CIpAddressEdit::kParts; ++part)
        AddressField(CDlgConfigureMachine::Ip1)->Part(part)->clear();
    TypeAddress(AddressField(CDlgConfigureMachine::Ip2), u"10.0.0.9"_s);
    EXPECT_FALSE(OkEnabled());
    AddressField(CDlgConfigureMachine::Ip1)->Part(0)->setText(u"10"_s);
    EXPECT_EQ(CDlgConfigureMachine::FieldValue(*AddressField(CDlgConfigureMachine::Ip1)), Ip(u"10.0.0.0"));
    EXPECT_TRUE(OkEnabled());
}

TEST_F(ConfigureDialogTest, OkUnderDhcpStillSendsTheFieldsShown)
{
    Open(Machine(u"198.18.1.7"));
    Toggle(dialog->DhcpBox());
    // Type does not clear the field, so " east" is appended to "Press 4", giving "Press 4 east"
    // below.
    Type(dialog->CommentField()->Editor(), u" east"_s);
    // Enter while OK is not offered does not confirm.
    QTest::keyClick(dialog->CommentField()->Editor(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    Type(dialog->PasswordField()->Editor(), u"admin"_s);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    const CConfigureSettings& settings = dialog->Settings();
    EXPECT_EQ(settings.dhcp, u"DHCP"_s);
    // Interface 1's values come from its fields even though DHCP is checked and those fields are
    // disabled.
    EXPECT_EQ(settings.ip1, u"198.18.1.7"_s);
    EXPECT_EQ(settings.netmask1, u"255.255.0.0"_s);
    EXPECT_EQ(settings.gateway1, u"198.18.0.1"_s);
    EXPECT_EQ(settings.ip2, u"10.0.0.7"_s);
    EXPECT_EQ(settings.netmask2, u"255.255.255.0"_s);
    EXPECT_EQ(settings.comment, u"Press 4 east"_s);
    EXPECT_EQ(settings.adminPassword, u"admin"_s);
    // Static written back as "Static", whatever the record said.
    Open(Machine(u"198.18.1.9"));
    Type(dialog->PasswordField()->Editor(), u"admin"_s);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->Settings().dhcp, u"Static"_s);
}
