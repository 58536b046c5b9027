#pragma once

#include <QStringList>

class CAppKeys;
class QString;

// tovictl app show|pack: application files from a terminal.
namespace AppCommand {

// Runs "app" with the arguments after it; the process exit code.
int Run(const QStringList& arguments);

// The keys from --keys FILE, else from the APPKEYS element of the user's settings.xml, else the
// built-in ones; false with a message when the key file or the settings do not read.
bool LoadKeys(const QString& keyFile, CAppKeys& keys, QString& error);

// The message on standard error (and, when the arguments asked for JSON, the failure document on standard
// output); gives the exit status, 2 by default: the command could not start.
int Fail(const QString& message, int code = 2);

int Show(const QStringList& arguments);
int Pack(const QStringList& arguments);

} // namespace AppCommand
