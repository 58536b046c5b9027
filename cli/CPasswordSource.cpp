/*
 * Gets the admin password once and caches either the password or the reason it failed. Only the
 * first source present is tried. An unreadable file does not fall back to the environment, and a
 * variable that is set but empty gives an empty password.
 */
#include "cli/CPasswordSource.h"

#include "cli/CQuietTerminal.h"
#include "platform/CSecretFile.h"

#include <cstdio>
#include <unistd.h>

namespace {

void ChopLineBreak(QByteArray& line)
{
    // Strips every trailing CR and LF, so a line ending in CRLF loses both.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
}

} // namespace

bool CPasswordSource::Get(QString& password, QString& error)
{
    if (!failure.isEmpty()) {
        error = failure;
        return false;
    }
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
        if (!ok) {
            failure = error; // asked once: a later question gets the same answer, not a new prompt
            return false;
        }
        read = true;
    }
    password = cached;
    return true;
}

bool CPasswordSource::ReadFile(QString& password, QString& error) const
{
    QByteArray line;
    if (!CSecretFile::ReadFirstLine(file, QStringLiteral("password file"), line, error))
        return false;
    password = QString::fromUtf8(line);
    return true;
}

bool CPasswordSource::ReadTerminal(QString& password, QString& error)
{
    // Without a terminal nothing can be typed, so it fails at once instead of blocking on a pipe.
    if (!::isatty(STDIN_FILENO)) {
        error = QStringLiteral("no admin password: give --password-file FILE or set TOVI_PASSWORD");
        return false;
    }
    std::fputs("Admin password: ", stderr);
    std::fflush(stderr);
    char buffer[512];
    bool got = false;
    {
        // Echo is off only for the scope of this block, so the line break that follows is printed
        // with echo already back on.
        const CQuietTerminal quiet(STDIN_FILENO);
        got = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    }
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
