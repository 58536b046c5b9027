#include "records/CRecordsConfig.h"

#include "base/CGXml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

CRecordsConfig CRecordsConfig::Sqlite(const QString& path)
{
    CRecordsConfig config;
    config.sqlitePath = path;
    return config;
}

QString CRecordsConfig::DefaultSqlitePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("toviconf/records.sqlite"));
}

bool CRecordsConfig::FromSettings(const CGXml& settings, CRecordsConfig& config, QString& error)
{
    config = Sqlite(DefaultSqlitePath());
    const CGXmlNode* records = settings.Find(u"RECORDS");
    if (!records)
        return true;
    auto text = [records](QStringView name) {
        const CGXmlNode* node = records->FindChild(name);
        return node ? node->GetText().toString().trimmed() : QString();
    };
    if (records->FindChild(u"PASSWORD")) {
        error =
            QStringLiteral("settings.xml: RECORDS holds a PASSWORD; name a PASSWORDFILE or set %1 instead")
                .arg(QString::fromLatin1(kPasswordVariable));
        return false;
    }
    config.driver = Driver::Postgres;
    config.server = text(u"SERVER");
    config.database = text(u"DATABASE");
    config.user = text(u"USER");
    config.passwordFile = text(u"PASSWORDFILE");
    const QString port = text(u"PORT");
    if (!port.isEmpty()) {
        bool ok = false;
        config.port = port.toInt(&ok);
        if (!ok || config.port < 1 || config.port > 65535) {
            error = QStringLiteral("settings.xml: RECORDS PORT %1 is not a port number").arg(port);
            return false;
        }
    }
    if (config.server.isEmpty() || config.database.isEmpty() || config.user.isEmpty()) {
        error = QStringLiteral("settings.xml: RECORDS needs SERVER, DATABASE and USER");
        return false;
    }
    return true;
}

bool CRecordsConfig::Load(CRecordsConfig& config, QString& error)
{
    config = Sqlite(DefaultSqlitePath());
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                             .filePath(QStringLiteral("toviconf/settings.xml"));
    if (!QFileInfo::exists(path))
        return true;
    CGXml settings;
    QString parseError;
    if (settings.LoadFile(path, parseError, 260, u"VZELKOR") != XmlOk)
        return true; // the settings' own reader reports a broken file; the records keep their default
    return FromSettings(settings, config, error);
}

bool CRecordsConfig::ReadPassword(QString& password, QString& error) const
{
    if (passwordFile.isEmpty()) {
        password = qEnvironmentVariable(kPasswordVariable);
        return true;
    }
    QFile file(passwordFile);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the records password file %1: %2")
                    .arg(passwordFile, file.errorString());
        return false;
    }
    if (file.permissions() & QFileDevice::ReadOther) {
        error = QStringLiteral("the records password file %1 is readable by others; chmod o-r it")
                    .arg(passwordFile);
        return false;
    }
    const QByteArray line = file.read(4096).split('\n').value(0);
    password = QString::fromUtf8(line).trimmed();
    return true;
}

QString CRecordsConfig::Location() const
{
    if (driver == Driver::Sqlite)
        return sqlitePath;
    return QStringLiteral("%1@%2:%3/%4").arg(user, server).arg(port).arg(database);
}
