// Which store settings.xml names, and where its password comes from.

#include "base/CGXml.h"
#include "records/CRecordsConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestHelpers.h"

// Each case parses its XML into a CGXml document and hands it to FromSettings. On success, the
// driver and the tail of Location() are compared. On failure, the same location field holds a
// piece the error text must contain.
TEST(RecordsConfig, SettingsNameTheStore)
{
    struct Case
    {
        const char* xml;
        bool ok;
        // Compared only when ok is true.
        CRecordsConfig::Driver driver;
        const char* location; // or the error's telling part
    };
    // A root with no RECORDS element gives SQLite at records.sqlite. With RECORDS, the location
    // reads USER@SERVER:PORT/DATABASE, and a missing PORT shows as 5432. A missing USER, PORT
    // 99999, an inline PASSWORD, SSLMODE prefer and a root certificate path holding ';' are each
    // refused. The mixed-case Verify-CA is accepted.
    const Case cases[] = {
        {"<VZELKOR><colwidths>1,2</colwidths></VZELKOR>", true, CRecordsConfig::Driver::Sqlite,
         "records.sqlite"},
        {"<VZELKOR><RECORDS><SERVER>db.site</SERVER><PORT>5433</PORT><DATABASE>fleet</DATABASE><USER>ops</"
         "USER>"
         "</RECORDS></VZELKOR>",
         true, CRecordsConfig::Driver::Postgres, "ops@db.site:5433/fleet"},
        {"<VZELKOR><RECORDS><SERVER>db</SERVER><DATABASE>fleet</DATABASE><USER>ops</USER></RECORDS></"
         "VZELKOR>",
         true, CRecordsConfig::Driver::Postgres, "ops@db:5432/fleet"},
        {"<VZELKOR><RECORDS><SERVER>db</SERVER><DATABASE>fleet</DATABASE></RECORDS></VZELKOR>", false,
         CRecordsConfig::Driver::Sqlite, "needs SERVER, DATABASE and USER"},
        {"<VZELKOR><RECORDS><SERVER>db</SERVER><PORT>99999</PORT><DATABASE>f</DATABASE><USER>u</USER></"
         "RECORDS>"
         "</VZELKOR>",
         false, CRecordsConfig::Driver::Sqlite, "not a port number"},
        {"<VZELKOR><RECORDS><SERVER>db</SERVER><DATABASE>f</DATABASE><USER>u</USER><PASSWORD>x</PASSWORD>"
         "</RECORDS></VZELKOR>",
         false, CRecordsConfig::Driver::Sqlite, "PASSWORDFILE"},
        {"<VZELKOR><RECORDS><SERVER>db</SERVER><DATABASE>f</DATABASE><USER>u</USER><SSLMODE>Verify-CA</"
         "SSLMODE>"
         "<SSLROOTCERT>/etc/site/ca.crt</SSLROOTCERT></RECORDS></VZELKOR>",
         true, CRecordsConfig::Driver::Postgres, "u@db:5432/f"},
        {"<VZELKOR><RECORDS><SERVER>db</SERVER><DATABASE>f</DATABASE><USER>u</USER><SSLMODE>prefer</SSLMODE>"
         "</RECORDS></VZELKOR>",
         false, CRecordsConfig::Driver::Sqlite,
         "SSLMODE prefer is not one of disable, require, verify-ca, "
         "verify-full"},
        {"<VZELKOR><RECORDS><SERVER>db</SERVER><DATABASE>f</DATABASE><USER>u</USER><SSLROOTCERT>/a;b.crt"
         "</SSLROOTCERT></RECORDS></VZELKOR>",
         false, CRecordsConfig::Driver::Sqlite, "SSLROOTCERT /a;b.crt"},
    };
    for (const Case& c : cases) {
        CGXml doc;
        QString error;
        // Parsing must succeed for every case, so each failure checked below comes from
        // FromSettings and not from the XML reader; u"VZELKOR" names the root element the reader
        // expects.
        ASSERT_EQ(doc.ParseText(u"settings.xml", QString::fromLatin1(c.xml), error, 260, u"VZELKOR"), XmlOk);
        CRecordsConfig config;
        EXPECT_EQ(CRecordsConfig::FromSettings(doc, config, error), c.ok) << c.xml;
        if (c.ok) {
            EXPECT_EQ(config.driver, c.driver) << c.xml;
            // Only the end is compared because, for SQLite, Location() is a full path whose folder
            // the test does not fix.
            EXPECT_TRUE(config.Location().endsWith(QLatin1String(c.location)))
                << config.Location().toStdString();
        } else {
            EXPECT_TRUE(error.contains(QLatin1String(c.location))) << error.toStdString();
        }
    }
}

// ReadPassword takes the password from passwordFile when one is set. With passwordFile cleared, it
// reads the kPasswordVariable environment variable.
TEST(RecordsConfig, PasswordComesFromAPrivateFileOrTheEnvironment)
{
    QTemporaryDir dir;
    CRecordsConfig config;
    config.passwordFile = dir.filePath(QStringLiteral("password"));
    {
        QFile file(config.passwordFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Only the first line counts: "s3cret\nignored\n" reads as "s3cret".
        file.write("s3cret\nignored\n");
    }
    // Owner read and write only, the one mode this test shows being accepted.
    ASSERT_TRUE(QFile::setPermissions(config.passwordFile, QFile::ReadOwner | QFile::WriteOwner));
    QString password;
    QString error;
    ASSERT_TRUE(config.ReadPassword(password, error)) << error.toStdString();
    EXPECT_EQ(password, QStringLiteral("s3cret"));

    // Readable by the group is refused as by others, as the admin password file is.
    for (const QFile::Permissions wide :
         {QFile::ReadOwner | QFile::ReadOther, QFile::ReadOwner | QFile::ReadGroup}) {
        ASSERT_TRUE(QFile::setPermissions(config.passwordFile, wide));
        // Cleared so the checks below see only this call's message.
        error.clear();
        EXPECT_FALSE(config.ReadPassword(password, error));
        EXPECT_TRUE(error.contains(QStringLiteral("may be read by other users"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("records password file"))) << error.toStdString();
        // The refusal must not carry the file's content into the error text.
        EXPECT_FALSE(error.contains(QStringLiteral("s3cret")));
    }

    // With no file named, the environment variable is the source.
    config.passwordFile.clear();
    qputenv(CRecordsConfig::kPasswordVariable, "from-env");
    ASSERT_TRUE(config.ReadPassword(password, error));
    EXPECT_EQ(password, QStringLiteral("from-env"));
    // Unset so later tests in the same process do not inherit it.
    qunsetenv(CRecordsConfig::kPasswordVariable);
}

// A settings.xml that does not read names no store: the records fail with the reader's line and reason,
// and are never written to the default SQLite file instead.
TEST(RecordsConfig, SettingsThatDoNotReadNameNoStore)
{
    QTemporaryDir dir;
    // Kept so it can be put back at the end of the test.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // SettingsPath() follows XDG_CONFIG_HOME here, so every case reads and writes only inside the
    // temporary folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    // The folder settings.xml goes into exists before any case writes the file.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("toviconf"))));
    const QString path = CRecordsConfig::SettingsPath();
    // Stops the test before it could remove or overwrite a settings.xml outside the temporary
    // folder.
    ASSERT_TRUE(path.startsWith(dir.path())) << path.toStdString();
    struct Case
    {
        const char* xml; // none: no file
        bool ok;
        const char* says;
    };
    // A missing file and an empty file both give the default SQLite store. Counting from 1, the
    // </USR> mismatch falls on the fourth line of the XML, which the reader quotes. A trailing '<'
    // after the root makes the file malformed, and a SETTINGS root is named against the expected
    // VZELKOR.
    const Case cases[] = {
        {nullptr, true, "records.sqlite"},
        {"", true, "records.sqlite"},
        {"<VZELKOR>\n<RECORDS>\n<SERVER>db</SERVER><DATABASE>f</DATABASE>\n<USER>u</USR>\n</RECORDS>\n</"
         "VZELKOR>\n",
         false, "(Line 4): No match for element USER"},
        {"<VZELKOR>\n<colwidths>1,2</colwidths>\n</VZELKOR>\n<", false, "Malformed file"},
        {"<SETTINGS></SETTINGS>", false, "Expecting VZELKOR got SETTINGS"},
    };
    for (const Case& c : cases) {
        // Clears the previous case's file; the nullptr case depends on this to mean no file.
        QFile::remove(path);
        if (c.xml)
            WriteAll(path, c.xml);
        CRecordsConfig config;
        QString error;
        EXPECT_EQ(CRecordsConfig::Load(config, error), c.ok) << c.says;
        if (c.ok) {
            EXPECT_TRUE(config.Location().endsWith(QLatin1String(c.says))) << config.Location().toStdString();
            continue;
        }
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
        // Every failing case carries this common prefix as well as the reader's own reason.
        EXPECT_TRUE(error.contains(QStringLiteral("settings.xml does not read"))) << error.toStdString();
    }
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

// TLS over TCP unless SSLMODE turns it off; nothing for a socket folder; a root certificate quoted as the
// PostgreSQL client reads it.
TEST(RecordsConfig, ConnectionAsksForTlsOverTcp)
{
    // Builds each configuration field by field, without FromSettings, so only the option string
    // ConnectOptions() produces is tested.
    struct Case
    {
        const char* server;
        const char* sslMode;
        const char* rootCert;
        const char* options;
    };
    const Case cases[] = {
        {"/run/postgresql", "", "", "connect_timeout=5"},
        {"/run/postgresql", "require", "/ca.crt", "connect_timeout=5"},
        {"db.site", "require", "/ca.crt", "connect_timeout=5;sslmode=require"},
        {"db.site", "", "", "connect_timeout=5;sslmode=verify-full"},
        {"db.site", "disable", "/ca.crt", "connect_timeout=5;sslmode=disable"},
        {"198.18.0.5", "verify-ca", "/etc/site ca/it's\\.crt",
         "connect_timeout=5;sslmode=verify-ca;sslrootcert='/etc/site ca/it\\'s\\\\.crt'"},
    };
    for (const Case& c : cases) {
        CRecordsConfig config;
        config.driver = CRecordsConfig::Driver::Postgres;
        config.server = QString::fromUtf8(c.server);
        config.sslMode = QString::fromUtf8(c.sslMode);
        config.sslRootCert = QString::fromUtf8(c.rootCert);
        EXPECT_EQ(config.ConnectOptions(), QString::fromUtf8(c.options)) << c.server << " " << c.sslMode;
    }
}
