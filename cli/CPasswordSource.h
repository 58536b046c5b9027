#pragma once

#include <QString>

// Where tovictl takes the admin password from, never the command line: the first line of a file, else
// the environment variable TOVI_PASSWORD, else a prompt without echo when standard input is a terminal.
// A file that the group or others may read is refused: it is the machines' admin password.
// It is read once, when first needed (a broadcast needs none); when it cannot be had, every later
// question gets the same reason.
class CPasswordSource
{
public:
    explicit CPasswordSource(QString file) : file(std::move(file)) {}

    // False with the reason when no source gives one.
    bool Get(QString& password, QString& error);

private:
    bool ReadFile(QString& password, QString& error) const;
    static bool ReadTerminal(QString& password, QString& error);

    QString file;
    bool read = false;
    QString cached;
    QString failure;
};
