// Which store settings.xml names, and where its password comes from.

#include "base/CGXml.h"
#include "records/CRecordsConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(RecordsConfig, SettingsNameTheStore)
{
    struct Case
    {
        const char* xml;
        bool ok;
        CRecordsConfig::Driver driver;
        const char* location; // or the error's telling part
    };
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
    };
    for (const Case& c : cases) {
        CGXml doc;
        QString error;
        ASSERT_EQ(doc.ParseText(u"settings.xml", QString::fromLatin1(c.xml), error, 260, u"VZELKOR"), XmlOk);
        CRecordsConfig config;
        EXPECT_EQ(CRecordsConfig::FromSettings(doc, config, error), c.ok) << c.xml;
        if (c.ok) {
            EXPECT_EQ(config.driver, c.driver) << c.xml;
            EXPECT_TRUE(config.Location().endsWith(QLatin1String(c.location)))
                << config.Location().toStdString();
        } else {
            EXPECT_TRUE(error.contains(QLatin1String(c.location))) << error.toStdString();
        }
    }
}

TEST(RecordsConfig, PasswordComesFromAPrivateFileOrTheEnvironment)
{
    QTemporaryDir dir;
    CRecordsConfig config;
    config.passwordFile = dir.filePath(QStringLiteral("password"));
    {
        QFile file(config.passwordFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("s3cret\nignored\n");
    }
    ASSERT_TRUE(QFile::setPermissions(config.passwordFile, QFile::ReadOwner | QFile::WriteOwner));
    QString password;
    QString error;
    ASSERT_TRUE(config.ReadPassword(password, error)) << error.toStdString();
    EXPECT_EQ(password, QStringLiteral("s3cret"));

    ASSERT_TRUE(QFile::setPermissions(config.passwordFile, QFile::ReadOwner | QFile::ReadOther));
    EXPECT_FALSE(config.ReadPassword(password, error));
    EXPECT_TRUE(error.contains(QStringLiteral("readable by others"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("s3cret")));

    config.passwordFile.clear();
    qputenv(CRecordsConfig::kPasswordVariable, "from-env");
    ASSERT_TRUE(config.ReadPassword(password, error));
    EXPECT_EQ(password, QStringLiteral("from-env"));
    qunsetenv(CRecordsConfig::kPasswordVariable);
}
