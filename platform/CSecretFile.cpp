/*
 * Reads the first line of a password file, but only when the file's mode grants no read access to
 * its group or to others.
 */
#include "platform/CSecretFile.h"

#include <QFile>

#include <sys/stat.h>

bool CSecretFile::ReadFirstLine(const QString& path, const QString& what, QByteArray& line, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the %1 %2: %3").arg(what, path, file.errorString());
        return false;
    }
    struct stat info
    {
    };
    // fstat works on the open handle, so the mode checked belongs to the very file that is read
    // next.
    if (::fstat(file.handle(), &info) != 0 || (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        error = QStringLiteral("the %1 %2 may be read by other users; make it private (chmod 600 %2)")
                    .arg(what, path);
        return false;
    }
    line = file.readLine(4096);
    // Every trailing CR and LF goes, so "secret\r\n" gives "secret".
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return true;
}
