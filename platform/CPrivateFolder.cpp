/*
 * Makes a folder and every missing folder above it, each with mode 0700, walking the cleaned
 * absolute path from the root down. A part that already exists as a folder keeps its mode; any
 * other failure stops the walk with a message.
 */
#include "platform/CPrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

bool CPrivateFolder::Make(const QString& path, QString& error)
{
    // Relative paths are taken from the current folder and cleanPath resolves "." and "..", so
    // "a/../b" from /home/u gives the parts home, u and b, made as /home, /home/u and /home/u/b.
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString folder;
    for (const QString& part : parts) {
        folder += u'/' + part;
        const QByteArray native = QFile::encodeName(folder);
        if (::mkdir(native.constData(), 0700) == 0) {
            // The umask can only take bits away from 0700; set it exactly all the same.
            ::chmod(native.constData(), 0700);
            continue;
        }
        const int failure = errno;
        struct stat info
        {
        };
        // stat follows symbolic links, so a link to a folder passes. EEXIST for something that is
        // no folder is reported as ENOTDIR.
        if (failure == EEXIST && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        error =
            QStringLiteral("cannot create the folder %1: %2")
                .arg(folder, QString::fromLocal8Bit(std::strerror(failure == EEXIST ? ENOTDIR : failure)));
        return false;
    }
    return true;
}
