/*
 * Decides where the records are stored and how to reach them. Load parses the user's settings.xml
 * and hands it to FromSettings. FromSettings starts from the default SQLite file and switches to
 * PostgreSQL when a RECORDS element exists, stopping with a message at the first bad field. The
 * filled config then serves the connection: ReadPassword fetches the password, Location names the
 * store for messages, and EffectiveSslMode feeds ConnectOptions, which builds the option string
 * for Qt's PostgreSQL driver.
 */
#include "records/CRecordsConfig.h"

#include "base/CGXml.h"
#include "platform/CSecretFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

// The only SSLMODE values FromSettings accepts, compared after lowering the case; an empty SSLMODE
// skips the check.
const QStringList kSslModes = {QStringLiteral("disable"), QStringLiteral("require"),
                               QStringLiteral("verify-ca"), QStringLiteral("verify-full")};

// A value of the PostgreSQL client's connection string, quoted as the client reads it.
QString Quoted(QString value)
{
    // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
    // doubled again: a'b\c becomes 'a\'b\\c'.
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + value + u'\'';
}

} // namespace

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
    // The config is reset to the default store first, so a document without RECORDS gives SQLite,
    // and a failure below returns with only the fields set so far.
    config = Sqlite(DefaultSqlitePath());
    const CGXmlNode* records = settings.Find(u"RECORDS");
    if (!records)
        return true;
    auto text = [records](QStringView name) {
        const CGXmlNode* node = records->FindChild(name);
        return node ? node->GetText().toString().trimmed() : QString();
    };
    // Checked before any field is read, so a password in settings.xml is refused even when the
    // rest of RECORDS is complete.
    if (records->FindChild(u"PASSWORD")) {
        error =
            QStringLiteral("settings.xml: RECORDS holds a PASSWORD; name a PASSWORDFILE or set %1 instead")
                .arg(QString::fromLatin1(kPasswordVariable));
        return false;
    }
    // Any RECORDS element switches to PostgreSQL; missing children read as empty strings and are
    // caught by the checks below.
    config.driver = Driver::Postgres;
    config.server = text(u"SERVER");
    config.database = text(u"DATABASE");
    config.user = text(u"USER");
    config.passwordFile = text(u"PASSWORDFILE");
    config.sslMode = text(u"SSLMODE").toLower();
    config.sslRootCert = text(u"SSLROOTCERT");
    if (!config.sslMode.isEmpty() && !kSslModes.contains(config.sslMode)) {
        error = QStringLiteral("settings.xml: RECORDS SSLMODE %1 is not one of %2")
                    .arg(text(u"SSLMODE"), kSslModes.join(QStringLiteral(", ")));
        return false;
    }
    // Qt's PostgreSQL driver turns every ";" of its options into a space.
    if (config.sslRootCert.contains(u';')) {
        error = QStringLiteral("settings.xml: RECORDS SSLROOTCERT %1 holds a \";\", which the PostgreSQL "
                               "driver cannot pass on; move the file to a path without one")
                    .arg(config.sslRootCert);
        return false;
    }
    // An empty PORT keeps the default 5432; "0", "70000" or "abc" are refused, the last because
    // toInt clears ok.
    const QString port = text(u"PORT");
    if (!port.isEmpty()) {
        bool ok = false;
        config.port = port.toInt(&ok);
        if (!ok || config.port < 1 || config.port > 65535) {
            error = QStringLiteral("settings.xml: RECORDS PORT %1 is not a port number").arg(port);
            return false;
        }
    }
    // The required fields are checked last, so a bad SSLMODE, SSLROOTCERT or PORT is reported even
    // when these are missing too.
    if (config.server.isEmpty() || config.database.isEmpty() || config.user.isEmpty()) {
        error = QStringLiteral("settings.xml: RECORDS needs SERVER, DATABASE and USER");
        return false;
    }
    return true;
}

QString CRecordsConfig::SettingsPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("toviconf/settings.xml"));
}

bool CRecordsConfig::Load(CRecordsConfig& config, QString& error)
{
    config = Sqlite(DefaultSqlitePath());
    const QString path = SettingsPath();
    if (!QFileInfo::exists(path))
        return true;
    CGXml settings;
    QString parseError;
    switch (settings.LoadFile(path, parseError, 260, u"VZELKOR")) {
    case XmlOk:
        return FromSettings(settings, config, error);
    case XmlNoTokens:
        return true; // an empty file: nothing set
    default:
        // The reader's message names the file, and the line where it has one.
        error = QStringLiteral("settings.xml does not read, so the records store it names is not known: %1")
                    .arg(parseError);
        return false;
    }
}

bool CRecordsConfig::ReadPassword(QString& password, QString& error) const
{
    if (passwordFile.isEmpty()) {
        // Without PASSWORDFILE the variable is read on each call; an unset variable gives an empty
        // password, not an error.
        password = qEnvironmentVariable(kPasswordVariable);
        return true;
    }
    QByteArray line;
    if (!CSecretFile::ReadFirstLine(passwordFile, QStringLiteral("records password file"), line, error))
        return false;
    password = QString::fromUtf8(line).trimmed();
    return true;
}

QString CRecordsConfig::Location() const
{
    if (driver == Driver::Sqlite)
        return sqlitePath;
    // The two-string arg fills user and server, and the int port needs its own call: tovi, db1,
    // 5432 and toviconf give tovi@db1:5432/toviconf.
    return QStringLiteral("%1@%2:%3/%4").arg(user, server).arg(port).arg(database);
}

QString CRecordsConfig::EffectiveSslMode() const
{
    if (IsSocketFolder())
        return QString(); // a local socket: the folder's modes guard it, TLS has nothing to add
    return sslMode.isEmpty() ? QStringLiteral("verify-full") : sslMode;
}

QString CRecordsConfig::ConnectOptions() const
{
    QStringList options{QStringLiteral("connect_timeout=5")};
    const QString mode = EffectiveSslMode();
    if (!mode.isEmpty()) {
        // Any mode but disable makes the client give up when the server declines TLS, before the server
        // can ask for the password.
        options << QStringLiteral("sslmode=") + mode;
        // Only the verifying modes: with a root certificate, the client checks the server under require too.
        if (!sslRootCert.isEmpty() && mode.startsWith(u"verify"))
            options << QStringLiteral("sslrootcert=") + Quoted(sslRootCert);
    }
    // Joined with ";" as Qt's driver takes them, e.g.
    // connect_timeout=5;sslmode=verify-full;sslrootcert='/etc/ca.crt'; a socket folder gets only
    // the timeout.
    return options.join(u';');
}
