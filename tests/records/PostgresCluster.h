#pragma once

// A throwaway PostgreSQL cluster for the records tests: initdb in a temporary folder, run as an
// unprivileged user (initdb refuses root), reached through a Unix socket in that folder only, stopped
// and removed at the end of the test program. A cluster of its own may also listen on a loopback address
// with the server options a test gives (TLS).

#include "records/CRecordsConfig.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

#include <pwd.h>
#include <unistd.h>

class PostgresCluster
{
public:
    // What a cluster of a test's own does beyond the shared one's.
    struct Settings
    {
        QString listen; // a loopback address, reached over TCP; none: the socket alone
        int port = 5432;
        QStringList serverOptions; // "-c name=value" of the server's
        QString hostAuth = QStringLiteral("trust");
    };

    PostgresCluster() = default;
    explicit PostgresCluster(Settings settings) : settings(std::move(settings)) {}

    static PostgresCluster& Shared()
    {
        static PostgresCluster cluster;
        return cluster;
    }

    // The newest initdb installed; empty when there is none.
    static QString FindBin()
    {
        QStringList versions =
            QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(versions.begin(), versions.end(),
                  [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
        for (const QString& version : versions) {
            const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
            if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable())
                return bin;
        }
        return QString();
    }

    // Starts the cluster once. False with the reason; `missing` when initdb is not installed.
    bool Start(QString& reason, bool& missing)
    {
        missing = false;
        if (started)
            return true;
        if (!failure.isEmpty()) {
            reason = failure;
            return false;
        }
        bin = FindBin();
        if (bin.isEmpty()) {
            missing = true;
            reason =
                QStringLiteral("initdb is not installed (/usr/lib/postgresql/*/bin/initdb): the PostgreSQL "
                               "cases are skipped; apt-get install postgresql");
            return false;
        }
        folder = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/toviconf-pg-XXXXXX"));
        if (!folder->isValid())
            return Failed(reason, QStringLiteral("cannot make a temporary folder"));
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody)
                return Failed(reason, QStringLiteral("no user nobody to run PostgreSQL as"));
            if (::chown(QFile::encodeName(folder->path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
                return Failed(reason, QStringLiteral("cannot give the cluster's folder to nobody"));
            runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"),
                                                     {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
            if (runuser.isEmpty())
                return Failed(
                    reason,
                    QStringLiteral("runuser (util-linux) is missing: PostgreSQL cannot run as nobody"));
            runAs = {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")};
        }
        const QString data = folder->filePath(QStringLiteral("data"));
        QString output;
        if (!Run(QStringLiteral("initdb"),
                 {"-D", data, "-U", kUser, "--auth-local=trust", "--auth-host=" + settings.hostAuth, "-E",
                  "UTF8", "--no-sync", "--no-instructions"},
                 output))
            return Failed(reason, QStringLiteral("initdb failed: ") + output);
        const QString options =
            QStringLiteral("-c listen_addresses='%1' -p %2 -c unix_socket_directories='%3' -c fsync=off "
                           "-c full_page_writes=off %4")
                .arg(settings.listen)
                .arg(settings.port)
                .arg(folder->path(), settings.serverOptions.join(u' '));
        if (!Run(QStringLiteral("pg_ctl"),
                 {"-D", data, "-o", options, "-l", folder->filePath(QStringLiteral("log")), "-w", "start"},
                 output))
            return Failed(reason, QStringLiteral("the cluster did not start: ") + output);
        started = true;
        return true;
    }

    void Stop()
    {
        if (!started)
            return;
        QString output;
        Run(QStringLiteral("pg_ctl"),
            {"-D", folder->filePath(QStringLiteral("data")), "-m", "immediate", "-w", "stop"}, output);
        started = false;
        folder.reset();
    }

    // A new empty database in the cluster, and the store's settings for it.
    bool NewDatabase(CRecordsConfig& config, QString& error)
    {
        config = CRecordsConfig();
        config.driver = CRecordsConfig::Driver::Postgres;
        config.server = folder->path();
        config.port = settings.port;
        config.user = QString::fromLatin1(kUser);
        config.database = QStringLiteral("t%1").arg(++databases);
        const QString connection = QUuid::createUuid().toString();
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
            admin.setHostName(config.server);
            admin.setPort(config.port);
            admin.setDatabaseName(QStringLiteral("postgres"));
            admin.setUserName(config.user);
            bool ok = admin.open();
            if (ok) {
                QSqlQuery query(admin);
                ok = query.exec(QStringLiteral("CREATE DATABASE %1").arg(config.database));
                if (!ok)
                    error = query.lastError().text();
            } else {
                error = admin.lastError().text();
            }
            admin.close();
            if (!ok) {
                QSqlDatabase::removeDatabase(connection);
                return false;
            }
        }
        QSqlDatabase::removeDatabase(connection);
        return true;
    }

    // The folder of the socket, and the user that the cluster runs as may read.
    QString Folder() const { return folder ? folder->path() : QString(); }

    // An SQL statement run as the cluster's superuser on its socket; the output, or false with it.
    bool Sql(const QString& database, const QString& statement, QString& output)
    {
        return Run(QStringLiteral("psql"),
                   {"-h", folder->path(), "-p", QString::number(settings.port), "-U", kUser, "-d", database,
                    "-v", "ON_ERROR_STOP=1", "-Atc", statement},
                   output);
    }

    ~PostgresCluster() { Stop(); }

    static constexpr const char* kUser = "toviconf";

private:
    bool Failed(QString& reason, const QString& text)
    {
        failure = text;
        reason = text;
        return false;
    }

    bool Run(const QString& tool, const QStringList& arguments, QString& output)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(folder->path());
        if (runAs.isEmpty())
            process.start(bin + u'/' + tool, arguments);
        else
            process.start(runuser, runAs + QStringList{bin + u'/' + tool} + arguments);
        const bool done = process.waitForFinished(120000);
        output = QString::fromLocal8Bit(process.readAll());
        return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    Settings settings;
    QString bin;
    QString runuser;
    QStringList runAs;
    std::unique_ptr<QTemporaryDir> folder;
    QString failure;
    bool started = false;
    int databases = 0;
};
