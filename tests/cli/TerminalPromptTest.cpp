// tovictl's answers to the session commands' questions: the admin password's sources and the Configure
// Machine values taken from options.

#include "cli/CPasswordSource.h"
#include "cli/CTerminalPrompt.h"
#include "machines/CMachine.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestHelpers.h"

namespace {

// Sets or clears TOVI_PASSWORD for one scope.
class PasswordEnvironment
{
public:
    // A null value removes the variable. Any other value sets it, and an empty string still sets
    // it, so the variable is present but holds nothing; the empty-password case below depends on
    // that difference.
    explicit PasswordEnvironment(const char* value)
    {
        if (value)
            qputenv("TOVI_PASSWORD", value);
        else
            qunsetenv("TOVI_PASSWORD");
    }
    // Always unsets the variable rather than restoring an earlier value, so each scope leaves
    // TOVI_PASSWORD unset for the code that follows.
    ~PasswordEnvironment() { qunsetenv("TOVI_PASSWORD"); }
};

} // namespace

// A source given a file path reads the password from that file even while TOVI_PASSWORD is set. A
// source given an empty path reads the variable. When neither the file nor the variable exists,
// Get fails.
TEST(PasswordSource, FileFirstThenEnvironment)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("password"));
    // Only the first line should come back, and without its trailing \r: "from file\r\nsecond
    // line\n" gives "from file".
    WritePrivate(file, "from file\r\nsecond line\n");
    QString password;
    QString error;
    {
        PasswordEnvironment environment("from environment");
        CPasswordSource withFile(file);
        ASSERT_TRUE(withFile.Get(password, error)) << error.toStdString();
        EXPECT_EQ(password, QStringLiteral("from file"));
        // An empty path means no file at all, so this source falls through to the environment.
        CPasswordSource withoutFile{QString()};
        ASSERT_TRUE(withoutFile.Get(password, error));
        EXPECT_EQ(password, QStringLiteral("from environment"));
    }
    {
        // An empty variable is an empty password, not a missing one.
        PasswordEnvironment environment("");
        // Get succeeds and returns an empty password, because the variable exists even though it
        // is empty.
        CPasswordSource empty{QString()};
        ASSERT_TRUE(empty.Get(password, error));
        EXPECT_TRUE(password.isEmpty());
    }
    // The variable is unset here and the named file was never written. The error has to name the
    // missing path, which the check finds by its last component "none". password and error are
    // reused from the earlier calls, so only the return value and the error text are checked.
    PasswordEnvironment none(nullptr);
    CPasswordSource missing(dir.filePath(QStringLiteral("none")));
    EXPECT_FALSE(missing.Get(password, error));
    EXPECT_TRUE(error.contains(QStringLiteral("none")));
}

// The admin password's file must be the user's alone: one the group or others may read is refused.
TEST(PasswordSource, FileOthersMayReadIsRefused)
{
    // WriteAll gives no particular permissions, so each case sets its own mode before the file is
    // read.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("password"));
    WriteAll(file, "secret\n");
    const struct
    {
        QFile::Permissions permissions;
        bool accepted;
    } cases[] = {
        {QFile::ReadOwner | QFile::WriteOwner, true},
        {QFile::ReadOwner, true},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup, false},
        {QFile::ReadOwner | QFile::ReadOther, false},
    };
    // Only owner bits are accepted, and read-only for the owner is enough. Adding group-read or
    // other-read makes Get fail. The error then names the file and suggests chmod 600, and the
    // password stays empty.
    for (const auto& c : cases) {
        ASSERT_TRUE(QFile::setPermissions(file, c.permissions));
        CPasswordSource source(file);
        QString password;
        QString error;
        // Printing the permission bits as an int identifies which row failed.
        EXPECT_EQ(source.Get(password, error), c.accepted) << int(c.permissions);
        if (c.accepted) {
            EXPECT_EQ(password, QStringLiteral("secret"));
        } else {
            EXPECT_TRUE(error.contains(file)) << error.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("chmod 600"))) << error.toStdString();
            EXPECT_TRUE(password.isEmpty());
        }
    }
}

// The machine's interface-1 fields, gateway and comment are the values that
// CConfigureSettings::FromMachine starts from. SetConfigureOptions then overrides only what an
// option gives, and AskConfigure either returns true with the merged settings and the admin
// password, or returns false with an error.
TEST(TerminalPrompt, ConfigureTakesTheOptionsOverTheMachinesValuesAsTheDialogWould)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("password"));
    WritePrivate(file, "secret\n");
    CMachine machine(CIpAddress::FromOctets(198, 18, 1, 7), false);
    machine.dhcp[0] = QStringLiteral("DHCP");
    machine.ip[0] = QStringLiteral("198.18.1.7");
    machine.netmask[0] = QStringLiteral("255.255.0.0");
    machine.gateway = QStringLiteral("198.18.0.254");
    machine.comment = QStringLiteral("Press");

    struct Case
    {
        const char* name;
        CTerminalPrompt::ConfigureOptions options;
        bool confirmed;
        QString dhcp;
        QString ip1;
        QString ip2;
        QString comment;
    };
    // A default-constructed ConfigureOptions stands for no option given, so the machine's own
    // values must come through unchanged.
    CTerminalPrompt::ConfigureOptions none;
    CTerminalPrompt::ConfigureOptions ip1;
    ip1.ip1 = QStringLiteral("198.18.1.70");
    CTerminalPrompt::ConfigureOptions dhcpWithComment;
    dhcpWithComment.dhcp = true;
    dhcpWithComment.comment = QStringLiteral("Line 3");
    CTerminalPrompt::ConfigureOptions sameAddresses;
    sameAddresses.ip1 = QStringLiteral("198.18.1.9");
    sameAddresses.ip2 = QStringLiteral("198.18.1.9");
    CTerminalPrompt::ConfigureOptions zeroAddress;
    zeroAddress.ip1 = QStringLiteral("0.0.0.0");
    const Case cases[] = {
        // An empty interface-2 address shows 0.0.0.0, as the dialog's address field does.
        {"nothing given keeps DHCP", none, true, "DHCP", "198.18.1.7", "0.0.0.0", "Press"},
        {"an interface-1 address means static", ip1, true, "Static", "198.18.1.70", "0.0.0.0", "Press"},
        {"--dhcp and a comment", dhcpWithComment, true, "DHCP", "198.18.1.7", "0.0.0.0", "Line 3"},
        {"static on both interfaces' address", sameAddresses, false, "", "", "", ""},
        {"static without an address", zeroAddress, false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source, the prompt and the settings are built fresh for each case, so the options of
        // one case cannot leak into the next.
        CPasswordSource passwords(file);
        CTerminalPrompt prompt(passwords);
        prompt.SetConfigureOptions(c.options);
        CConfigureSettings settings = CConfigureSettings::FromMachine(machine);
        ASSERT_EQ(prompt.AskConfigure(settings), c.confirmed) << prompt.Error().toStdString();
        // A refusal must always explain itself. Settings are not compared after a refusal.
        if (!c.confirmed) {
            EXPECT_FALSE(prompt.Error().isEmpty());
            continue;
        }
        EXPECT_EQ(settings.dhcp, c.dhcp);
        EXPECT_EQ(settings.ip1, c.ip1);
        EXPECT_EQ(settings.ip2, c.ip2);
        // No option sets the netmask or the gateway, so every confirmed case keeps the machine's
        // values.
        EXPECT_EQ(settings.netmask1, QStringLiteral("255.255.0.0"));
        EXPECT_EQ(settings.gateway1, QStringLiteral("198.18.0.254"));
        EXPECT_EQ(settings.comment, c.comment);
        // The password comes from the file even though no case asks for it directly.
        EXPECT_EQ(settings.adminPassword, QStringLiteral("secret"));
    }

    // No admin password: nothing can be changed.
    WritePrivate(file, "\n");
    // The file now holds only a line break, which reads as an empty password. Get alone accepts an
    // empty password, as the environment test shows, but AskConfigure refuses it and names the
    // password in its error.
    CPasswordSource empty(file);
    CTerminalPrompt prompt(empty);
    CConfigureSettings settings = CConfigureSettings::FromMachine(machine);
    EXPECT_FALSE(prompt.AskConfigure(settings));
    EXPECT_TRUE(prompt.Error().contains(QStringLiteral("password")));
}
