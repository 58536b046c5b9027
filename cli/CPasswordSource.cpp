#include "cli/CPasswordSource.h"

#include <QFile>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

void ChopLineBreak(QByteArray& line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
}

} // namespace

bool CPasswordSource::Get(QString& password, QString& error)
{
    if (!read) {
        const QByteArray environment = qgetenv("TOVI_PASSWORD");
        bool ok = false;
        if (!file.isEmpty())
            ok = ReadFile(cached, error);
        else if (qEnvironmentVariableIsSet("TOVI_PASSWORD")) {
            cached = QString::fromUtf8(environment);
            ok = true;
        } else {
            ok = ReadTerminal(cached, error);
        }
        if (!ok)
            return false;
        read = true;
    }
    password = cached;
    return true;
}

bool CPasswordSource::ReadFile(QString& password, QString& error) const
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the password file %1: %2").arg(file, in.errorString());
        return false;
    }
    QByteArray line = in.readLine(4096);
    ChopLineBreak(line);
    password = QString::fromUtf8(line);
    return true;
}

bool CPasswordSource::ReadTerminal(QString& password, QString& error)
{
    if (!::isatty(STDIN_FILENO)) {
        error = QStringLiteral("no admin password: give --password-file FILE or set TOVI_PASSWORD");
        return false;
    }
    std::fputs("Admin password: ", stderr);
    std::fflush(stderr);
    termios saved{};
    const bool quiet = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios noEcho = saved;
        noEcho.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
    }
    char buffer[512];
    const bool got = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    if (quiet)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
    if (!got) {
        error = QStringLiteral("no admin password given");
        return false;
    }
    QByteArray line(buffer);
    ChopLineBreak(line);
    password = QString::fromUtf8(line);
    return true;
}
