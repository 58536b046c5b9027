#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class QFile;
class QFileDevice;
class QSaveFile;

// A file written at a path the user gave (an export, a report, a backup, a saved list). It replaces its
// target whole or not at all: written beside it under a temporary name and renamed onto it on Commit.
//
// It never writes through a symbolic link that another user planted: a link in a world-writable sticky
// folder (/tmp) that belongs neither to the user nor to the folder's owner is refused, with the reason, as
// Linux's protected_symlinks refuses to follow it. Links anywhere else are followed and their target
// replaced. "-" is standard output; a path that leads to no regular file (/dev/stdout, a pipe, a terminal,
// /dev/null) is written straight to.
class COutputFile
{
public:
    enum class Mode
    {
        Shared,  // a new file gets the mode the umask leaves
        Private, // a new file is 0600 whatever the umask (backups, journal exports)
    };
    explicit COutputFile(QString path, Mode mode = Mode::Shared);
    // An output not committed is dropped, its temporary file removed.
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // False with a sentence naming the path and the reason.
    bool Open(QString& error);
    // The open output (a QSaveFile for a regular file).
    QFileDevice& Device();
    bool Write(const QByteArray& bytes, QString& error);
    // Puts the file in place (flushes a stream).
    bool Commit(QString& error);
    bool IsStandardOutput() const { return path == QLatin1String("-"); }
    // "standard output" for "-", else the path as given.
    QString Name() const;

    // Open, Write and Commit in one.
    static bool WriteAll(const QString& path, const QByteArray& bytes, QString& error);
    // Whether the path is standard output: "-", or a name of the file standard output goes to
    // (/dev/stdout, /proc/self/fd/1): the command's own lines then keep off it.
    static bool NamesStandardOutput(const QString& path);
    // The refusal writing at `path` would meet (a stranger's link in a shared sticky folder), as a sentence;
    // empty when it may be written.
    static QString Refusal(const QString& path);

private:
    QString Failure(const QString& reason) const;

    QString path;
    Mode mode;
    std::unique_ptr<QSaveFile> replaced; // a regular file, new or replaced whole
    std::unique_ptr<QFile> stream;       // standard output, a device or a pipe
};
