#include "platform/COutputFile.h"

#include "platform/CPrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinks = 40; // as the kernel's limit on links followed in one path

struct Resolution
{
    QString target;      // the file to replace; empty: write `direct`
    bool direct = false; // no regular file at the end: written straight to, at the path as given
    QString refusal;
};

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A kernel object's link (/proc/self/fd/1, what /dev/stdout leads to) names no file to replace.
bool UnderProc(const QString& folder)
{
    char real[PATH_MAX];
    if (!::realpath(QFile::encodeName(folder).constData(), real))
        return false;
    return std::strcmp(real, "/proc") == 0 || std::strncmp(real, "/proc/", 6) == 0;
}

// Follows the links at the path's end one by one, applying the protected_symlinks rule to each: a link
// in a sticky, world-writable folder is followed only when it belongs to the user or to the folder's owner.
Resolution Resolve(const QString& given)
{
    Resolution result;
    QString current = QDir::cleanPath(QDir::current().absoluteFilePath(given));
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        const QString folder = QFileInfo(current).path();
        if (UnderProc(folder)) {
            result.direct = true;
            return result;
        }
        const QByteArray name = QFile::encodeName(current);
        struct stat link = {};
        if (::lstat(name.constData(), &link) != 0) {
            result.target = current; // a new file
            return result;
        }
        if (!S_ISLNK(link.st_mode)) {
            result.direct = !S_ISREG(link.st_mode);
            if (!result.direct)
                result.target = current;
            return result;
        }
        struct stat shared = {};
        if (::stat(QFile::encodeName(folder).constData(), &shared) == 0 && (shared.st_mode & S_ISVTX) &&
            (shared.st_mode & S_IWOTH) && link.st_uid != ::geteuid() && link.st_uid != shared.st_uid) {
            result.refusal =
                QStringLiteral(
                    "%1 is a symbolic link that another user (uid %2) put in the shared folder %3; "
                    "it is not followed: remove it or choose another name")
                    .arg(current)
                    .arg(link.st_uid)
                    .arg(folder);
            return result;
        }
        QByteArray to(PATH_MAX, '\0');
        const ssize_t size = ::readlink(name.constData(), to.data(), size_t(to.size()));
        if (size < 0 || size >= to.size()) {
            result.refusal = QStringLiteral("cannot read the symbolic link %1: %2")
                                 .arg(current, SystemText(size < 0 ? errno : ENAMETOOLONG));
            return result;
        }
        to.truncate(size);
        current = QDir::cleanPath(QDir(folder).absoluteFilePath(QFile::decodeName(to)));
    }
    result.refusal = QStringLiteral("too many symbolic links from %1").arg(given);
    return result;
}

} // namespace

COutputFile::COutputFile(QString path, Mode mode) : path(std::move(path)), mode(mode) {}

COutputFile::~COutputFile()
{
    if (replaced)
        replaced->cancelWriting(); // its temporary file goes with it
}

QString COutputFile::Name() const
{
    return IsStandardOutput() ? QStringLiteral("standard output") : path;
}

QString COutputFile::Failure(const QString& reason) const
{
    return QStringLiteral("cannot write %1: %2").arg(Name(), reason);
}

bool COutputFile::NamesStandardOutput(const QString& path)
{
    if (path == QLatin1String("-"))
        return true;
    struct stat out = {};
    struct stat named = {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

QString COutputFile::Refusal(const QString& path)
{
    if (path == QLatin1String("-"))
        return QString();
    const Resolution resolution = Resolve(path);
    return resolution.refusal.isEmpty() ? QString()
                                        : QStringLiteral("cannot write %1: %2").arg(path, resolution.refusal);
}

bool COutputFile::Open(QString& error)
{
    replaced.reset();
    stream.reset();
    if (path.isEmpty()) {
        error = QStringLiteral("no file name given");
        return false;
    }
    if (IsStandardOutput()) {
        std::fflush(stdout); // what the program printed before comes first
        stream = std::make_unique<QFile>();
        if (!stream->open(STDOUT_FILENO, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            error = Failure(stream->errorString());
            return false;
        }
        return true;
    }
    const Resolution resolution = Resolve(path);
    if (!resolution.refusal.isEmpty()) {
        error = Failure(resolution.refusal);
        return false;
    }
    if (resolution.direct) {
        // Appending keeps what a shell's ">>" already holds; ">" has emptied the file before. What the
        // program printed before comes first.
        std::fflush(stdout);
        stream = std::make_unique<QFile>(path);
        if (!stream->open(QIODevice::WriteOnly | QIODevice::Append)) {
            error = Failure(stream->errorString());
            return false;
        }
        return true;
    }
    // The links are resolved already: the temporary file goes beside the file replaced.
    replaced = std::make_unique<QSaveFile>(resolution.target);
    const bool opened = mode == Mode::Private ? CPrivateFile::Open(*replaced, QIODevice::WriteOnly)
                                              : replaced->open(QIODevice::WriteOnly);
    if (!opened) {
        error = Failure(replaced->errorString());
        replaced.reset();
        return false;
    }
    return true;
}

QFileDevice& COutputFile::Device()
{
    if (replaced)
        return *replaced;
    return *stream;
}

bool COutputFile::Write(const QByteArray& bytes, QString& error)
{
    if (Device().write(bytes) == bytes.size())
        return true;
    error = Failure(Device().errorString());
    return false;
}

bool COutputFile::Commit(QString& error)
{
    if (replaced) {
        const bool ok = replaced->commit();
        if (!ok)
            error = Failure(replaced->errorString());
        replaced.reset();
        return ok;
    }
    if (!stream) {
        error = Failure(QStringLiteral("not open"));
        return false;
    }
    const bool ok = stream->flush();
    if (!ok)
        error = Failure(stream->errorString());
    stream.reset();
    return ok;
}

bool COutputFile::WriteAll(const QString& path, const QByteArray& bytes, QString& error)
{
    COutputFile file(path);
    return file.Open(error) && file.Write(bytes, error) && file.Commit(error);
}
