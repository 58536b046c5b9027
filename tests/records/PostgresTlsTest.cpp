// The site store over TCP: TLS with the server's certificate checked, and no password for a server that
// declines TLS. Against a cluster of the test's own with ssl=on and certificates made here with openssl,
// and against a stand-in server on loopback that asks for the password in clear.

#include "records/CRecordStore.h"

#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PostgresCluster.h"
#include "TestHelpers.h"

namespace {

// A TCP port on 127.0.0.1 that nothing listens on now.
int FreePort()
{
    // Binds port 0 on loopback so the kernel picks a free port, reads that port back, then closes
    // the socket. Returns 0 if bind or getsockname fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Merges stdout and stderr so `output` carries a tool's error text. It waits up to 60 s and
// returns true only on a normal exit with code 0. `output` is filled even when the tool fails.
bool RunTool(const QString& tool, const QStringList& arguments, const QString& folder, QString& output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder);
    process.start(tool, arguments);
    const bool done = process.waitForFinished(60000);
    output = QString::fromLocal8Bit(process.readAll());
    return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A certificate authority, a server certificate for 127.0.0.1 that it signed, and a second authority that
// signed nothing here.
class Certificates
{
public:
    bool Make(QString& error)
    {
        if (!dir.isValid())
            return (error = QStringLiteral("no temporary folder")), false;
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            return (error = QStringLiteral("openssl is not installed")), false;
        WriteAll(Path("openssl.cnf"), "[req]\ndistinguished_name = dn\n[dn]\n"
                                      "[ca]\nbasicConstraints = critical,CA:TRUE\n"
                                      "keyUsage = critical,keyCertSign,cRLSign\n"
                                      "subjectKeyIdentifier = hash\n"
                                      "[server]\nbasicConstraints = CA:FALSE\n"
                                      "subjectAltName = IP:127.0.0.1\n");
        // Each call makes a new P-256 key with no passphrase (-nodes), so the server can load its
        // key without a prompt.
        const QStringList key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        QString output;
        // The second authority has the same CN as the first. A check against it therefore fails on
        // the signature, not on a name.
        const bool made =
            RunTool(openssl,
                    QStringList{"req", "-x509", "-config", Path("openssl.cnf"), "-extensions", "ca"} + key +
                        QStringList{"-keyout", Path("ca.key"), "-out", Path("ca.crt"), "-days", "2", "-subj",
                                    "/CN=Toviconf test CA"},
                    dir.path(), output) &&
            RunTool(openssl,
                    QStringList{"req", "-x509", "-config", Path("openssl.cnf"), "-extensions", "ca"} + key +
                        QStringList{"-keyout", Path("other.key"), "-out", Path("other.crt"), "-days", "2",
                                    "-subj", "/CN=Toviconf test CA"},
                    dir.path(), output) &&
            RunTool(openssl,
                    QStringList{"req", "-new", "-config", Path("openssl.cnf")} + key +
                        QStringList{"-keyout", Path("server.key"), "-out", Path("server.csr"), "-subj",
                                    "/CN=127.0.0.1"},
                    dir.path(), output) &&
            RunTool(openssl,
                    {"x509", "-req", "-in", Path("server.csr"), "-CA", Path("ca.crt"), "-CAkey",
                     Path("ca.key"), "-set_serial", "2", "-days", "2", "-extfile", Path("openssl.cnf"),
                     "-extensions", "server", "-out", Path("server.crt")},
                    dir.path(), output);
        // `output` holds the text of the tool that failed, since the chain stops there.
        if (!made)
            return (error = QStringLiteral("openssl failed: ") + output), false;
        // The server reads them as nobody; its key must be its own and private.
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        ::chmod(QFile::encodeName(Path("server.crt")).constData(), 0644);
        ::chmod(QFile::encodeName(Path("server.key")).constData(), 0600);
        // When not run as root, the server runs as the current user, who already owns the key.
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::chown(QFile::encodeName(Path("server.key")).constData(), nobody->pw_uid,
                                   nobody->pw_gid) != 0)
                return (error = QStringLiteral("cannot give the server's key to nobody")), false;
        }
        return true;
    }

    // The file names the tests use are ca.crt, other.crt, server.crt and server.key.
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

private:
    QTemporaryDir dir{QStringLiteral("/tmp/toviconf-tls-XXXXXX")};
};

// The password is set on the role and written to the password file. Every case checks that it
// never shows up in an error text.
constexpr const char* kPassword = "tls-test-password";

// A server on 127.0.0.1 that declines TLS and, to a client that goes on without it, answers the start-up
// message by asking for the password in clear (AuthenticationCleartextPassword). It keeps every byte
// sent after the start-up message, and stops by itself.
class ClearPasswordServer
{
public:
    // Binds port 0 on loopback with a backlog of 4. `port` stays 0 if any step fails, which the
    // test asserts against. Serving starts at once on its own thread.
    ClearPasswordServer()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 4) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        thread = std::thread([this] { Serve(); });
    }

    // Setting `stop` ends Serve and any Read within one 200 ms poll. The listener is closed only
    // after the join, because the thread polls it.
    ~ClearPasswordServer()
    {
        stop = true;
        thread.join();
        ::close(listener);
    }

    int Port() const { return port; }
    // Read once the client has given up.
    QByteArray AfterStartup()
    {
        std::lock_guard lock(mutex);
        return afterStartup;
    }
    bool DeclinedTls()
    {
        std::lock_guard lock(mutex);
        return declinedTls;
    }

private:
    // Waits up to 200 ms for bytes; false when the peer closed or nothing came.
    bool Read(int fd, QByteArray& into, qsizetype wanted)
    {
        while (into.size() < wanted && !stop) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 200) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got =
                ::recv(fd, buffer, size_t(std::min<qsizetype>(wanted - into.size(), 4096)), 0);
            if (got <= 0)
                return false;
            into.append(buffer, got);
        }
        return into.size() >= wanted;
    }

    // Reads four bytes as a big-endian number: 0, 0, 0, 8 gives 8.
    static quint32 Int32(const QByteArray& bytes, int at)
    {
        return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16 |
               quint32(quint8(bytes[at + 2])) << 8 | quint32(quint8(bytes[at + 3]));
    }

    void Serve()
    {
        // 150 idle rounds of a 200 ms poll bound the server to about 30 s. Connections are handled
        // one at a time on this thread.
        for (int rounds = 0; !stop && rounds < 150; ++rounds) { // 30 s at most
            pollfd ready{listener, POLLIN, 0};
            if (::poll(&ready, 1, 200) <= 0)
                continue;
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            Talk(fd);
            ::close(fd);
        }
    }

    void Talk(int fd)
    {
        // A client may send encryption requests before the start-up message. Each is declined and
        // the loop reads the next 8-byte header.
        for (;;) {
            QByteArray head;
            if (!Read(fd, head, 8))
                return;
            const quint32 length = Int32(head, 0);
            const quint32 code = Int32(head, 4);
            // Each request is declined by the single byte 'N'.
            if (length == 8 && (code == 80877103 || code == 80877104)) { // SSLRequest, GSSENCRequest
                {
                    std::lock_guard lock(mutex);
                    // Only the SSLRequest code sets `declinedTls`. A GSSENCRequest is declined
                    // too, but not counted.
                    declinedTls = declinedTls || code == 80877103;
                }
                if (::send(fd, "N", 1, MSG_NOSIGNAL) != 1)
                    return;
                continue;
            }
            // A length under 8 or over 10000 ends the talk. Otherwise the rest of the start-up
            // message, length minus 8 bytes, is read and dropped.
            if (length < 8 || length > 10000)
                return;
            QByteArray rest;
            if (!Read(fd, rest, qsizetype(length) - 8))
                return;
            break; // the start-up message
        }
        // The request described above, sent whole or the talk ends.
        const char askClear[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
        if (::send(fd, askClear, sizeof askClear, MSG_NOSIGNAL) != ssize_t(sizeof askClear))
            return;
        // The password message whole ('p', its length, the text), then the connection is closed.
        QByteArray answer;
        // The first 5 bytes are the type and length, and the length counts itself. For
        // "tls-test-password" plus its NUL, the length is 4 + 18 = 22, so reading up to 1 + 22 =
        // 23 bytes takes the whole message.
        if (Read(fd, answer, 5)) {
            const quint32 length = Int32(answer, 1);
            Read(fd, answer, 1 + qsizetype(std::min<quint32>(length, 4096)));
        }
        // Whatever arrived is kept, even a partial message. It stays empty when the client gave up
        // before answering.
        std::lock_guard lock(mutex);
        afterStartup += answer;
    }

    int listener = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex mutex;
    QByteArray afterStartup;
    bool declinedTls = false;
};

class PostgresTls : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        passwordFile = dir.filePath(QStringLiteral("password"));
        // Written with a trailing newline. This is the only password the store can use.
        WritePrivate(passwordFile, QByteArray(kPassword) + '\n');
    }

    // Builds a TCP site on the "postgres" database as the cluster's user. An empty sslMode is
    // passed through, so the store's default applies.
    CRecordsConfig Site(const QString& server, int port, const char* sslMode, const QString& rootCert) const
    {
        CRecordsConfig config;
        config.driver = CRecordsConfig::Driver::Postgres;
        config.server = server;
        config.port = port;
        config.database = QStringLiteral("postgres");
        config.user = QString::fromLatin1(PostgresCluster::kUser);
        config.passwordFile = passwordFile;
        config.sslMode = QString::fromLatin1(sslMode);
        config.sslRootCert = rootCert;
        return config;
    }

    QTemporaryDir dir;
    QString passwordFile;
};

} // namespace

TEST_F(PostgresTls, ServerCertificateIsCheckedAsSslModeSays)
{
    if (PostgresCluster::FindBin().isEmpty())
        GTEST_SKIP() << "initdb is not installed: apt-get install postgresql";
    Certificates certificates;
    QString error;
    ASSERT_TRUE(certificates.Make(error)) << error.toStdString();
    PostgresCluster::Settings settings;
    settings.listen = QStringLiteral("127.0.0.1");
    settings.port = FreePort();
    // Local connections stay trust, so Sql on the socket can set the password. TCP logins need it
    // under SCRAM.
    settings.hostAuth = QStringLiteral("scram-sha-256");
    settings.serverOptions = {QStringLiteral("-c ssl=on"),
                              QStringLiteral("-c ssl_cert_file='%1'").arg(certificates.Path("server.crt")),
                              QStringLiteral("-c ssl_key_file='%1'").arg(certificates.Path("server.key"))};
    PostgresCluster cluster(settings);
    bool missing = false;
    ASSERT_TRUE(cluster.Start(error, missing)) << error.toStdString();
    QString output;
    // Run over the Unix socket as the superuser, before any TCP case is tried.
    ASSERT_TRUE(cluster.Sql(QStringLiteral("postgres"),
                            QStringLiteral("ALTER ROLE %1 PASSWORD '%2'")
                                .arg(QLatin1String(PostgresCluster::kUser), QLatin1String(kPassword)),
                            output))
        << output.toStdString();

    struct Case
    {
        const char* host;
        const char* sslMode;
        const char* rootCert;
        const char* refusal; // none: connects
    };
    // other.crt fails both verify modes despite its matching CN. "localhost" fails verify-full
    // against the IP-only name but passes verify-ca. "require" encrypts without checking the
    // server.
    const Case cases[] = {
        {"127.0.0.1", "", "ca.crt", nullptr}, // verify-full by default
        {"127.0.0.1", "verify-full", "ca.crt", nullptr},
        {"127.0.0.1", "verify-full", "other.crt", "certificate verify failed"},
        {"127.0.0.1", "verify-ca", "other.crt", "certificate verify failed"},
        {"localhost", "verify-full", "ca.crt", "does not match host name"},
        {"localhost", "verify-ca", "ca.crt", nullptr},
        {"127.0.0.1", "require", "other.crt", nullptr}, // encrypted, the server not checked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.sslMode + " " + c.rootCert);
        const CRecordsConfig config =
            Site(QString::fromLatin1(c.host), settings.port, c.sslMode, certificates.Path(c.rootCert));
        CRecordStore store(config);
        error.clear();
        // Read access is enough here, since the test only connects and queries.
        const bool opened = store.Open(error, CRecordStore::Access::Read);
        if (!c.refusal) {
            ASSERT_TRUE(opened) << error.toStdString();
            QSqlQuery query(store.Database());
            // pg_stat_ssl reports on this session's own backend, so it shows whether this
            // connection is encrypted.
            ASSERT_TRUE(
                query.exec(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")) &&
                query.next());
            EXPECT_TRUE(query.value(0).toBool()) << "the connection is encrypted";
        } else {
            EXPECT_FALSE(opened);
            EXPECT_TRUE(error.contains(QLatin1String(c.refusal))) << error.toStdString();
            // A refusal must also name the site's location.
            EXPECT_TRUE(error.contains(config.Location())) << error.toStdString();
        }
        EXPECT_FALSE(error.contains(QLatin1String(kPassword)));
    }
    // Stops the cluster here. The destructor's own Stop then finds nothing running.
    cluster.Stop();
}

// A server that declines TLS never gets the password: the client gives up before it is asked. Only
// SSLMODE disable lets it go, in clear, as the README warns.
TEST_F(PostgresTls, NoPasswordForAServerThatDeclinesTls)
{
    struct Case
    {
        const char* sslMode;
        bool passwordSent;
    };
    for (const Case c :
         {Case{"", false}, Case{"require", false}, Case{"verify-ca", false}, Case{"disable", true}}) {
        SCOPED_TRACE(c.sslMode);
        // A new server for each case, so AfterStartup holds only this case's bytes.
        ClearPasswordServer server;
        ASSERT_NE(server.Port(), 0);
        CRecordStore store(Site(QStringLiteral("127.0.0.1"), server.Port(), c.sslMode, QString()));
        QString error;
        // Open fails in every case, because the server never completes authentication.
        EXPECT_FALSE(store.Open(error));
        const QByteArray received = server.AfterStartup();
        EXPECT_EQ(received.contains(kPassword), c.passwordSent) << received.toStdString();
        if (!c.passwordSent) {
            // With the password withheld, the client must have asked for TLS and then sent nothing
            // after the start-up message.
            EXPECT_TRUE(server.DeclinedTls());
            EXPECT_TRUE(received.isEmpty()) << received.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("SSL"))) << error.toStdString();
        }
        EXPECT_FALSE(error.contains(QLatin1String(kPassword)));
    }
}
