/*
 * Dispatches tovictl app to its show and pack commands and holds what both share: the failure
 * report and the choice of keys. Run sets whether failures are JSON before it calls Show or Pack,
 * so every later Fail follows the arguments. LoadKeys uses an explicit key file first, then the
 * user's settings, then the built-in keys.
 */
#include "cli/AppCommand.h"

#include "apps/CAppKeys.h"
#include "base/CGXml.h"
#include "cli/CCommandResult.h"
#include "cli/TerminalText.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace AppCommand {

namespace {

bool jsonFailures = false; // the arguments asked for JSON: a failure is a JSON document too

} // namespace

int Fail(const QString& message, int code)
{
    // Reads the flag that Run sets. Before Run has set it, the flag is false and the failure is
    // reported as text.
    return CCommandResult(QStringLiteral("app"), jsonFailures).Refuse(message, code);
}

bool LoadKeys(const QString& keyFile, CAppKeys& keys, QString& error)
{
    if (!keyFile.isEmpty())
        return keys.LoadFile(keyFile, error);
    const QString settings = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                                 .filePath(u"toviconf/settings.xml"_qs);
    // The defaults are set first, so a missing settings file, or one that reads empty, leaves the
    // built-in keys in place.
    keys = CAppKeys::Defaults();
    if (!QFileInfo::exists(settings))
        return true;
    CGXml doc;
    QString parseError;
    const int result = doc.LoadFile(settings, parseError, 260, u"VZELKOR");
    if (result == XmlNoTokens)
        return true; // an empty settings file holds no keys
    if (result != XmlOk) {
        error = QStringLiteral("%1 does not read, so its APPKEYS cannot be used (give --keys FILE): %2")
                    .arg(settings, parseError);
        return false;
    }
    return keys.ReadSettings(doc, error);
}

int Run(const QStringList& arguments)
{
    const QString usage = u"use: tovictl app show FILE [--section NAME] [--format text|json] [--keys FILE]\n"
                          u"     tovictl app pack OUT --id ID [--info FILE] [--setup FILE] [--app FILE]\n"
                          u"                      [--section NAME=FILE]... [--plain] [--keys FILE]"_qs;
    if (arguments.isEmpty() || arguments[0] == u"--help" || arguments[0] == u"-h") {
        TerminalText::PrintLines(stdout, usage + u'\n');
        // A bare app is a usage error with status 2, while asking for help succeeds with status 0.
        return arguments.isEmpty() ? 2 : 0;
    }
    jsonFailures = CCommandResult::WantsJson(arguments);
    if (arguments[0] == u"show")
        return Show(arguments);
    if (arguments[0] == u"pack")
        return Pack(arguments);
    // The message goes out first, then the usage on standard error. Fail's own status is dropped
    // in favour of 2.
    Fail(QStringLiteral("unknown app command %1").arg(arguments[0]), 2);
    TerminalText::PrintLines(stderr, usage + u'\n');
    return 2;
}

} // namespace AppCommand
