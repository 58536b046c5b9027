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

int Fail(const QString& message, int code = 1);

int Show(const QStringList& arguments);
int Pack(const QStringList& arguments);

} // namespace AppCommand
