#pragma once

#include "apps/CGAppContainer.h"
#include "base/CGXml.h"

#include <QString>
#include <QStringList>
#include <memory>

// One application file as the application browser lists it: the container, its "INFO" document
// (parsed at most once), whether it has setups and the setup names read for it.
class CGAppFile : public CGAppContainer
{
public:
    explicit CGAppFile(QString filePath, const CAppKeys& keys = CAppKeys::Defaults());

    const QString& Path() const { return path; }

    // Opens the file and takes its identifier as pass phrase: false when it does not open as a
    // container or has no "id" section (the browser's "<corrupt>").
    bool OpenApp();
    // The text of the "id" section, as set as pass phrase; empty before OpenApp.
    const QString& Identifier() const { return identifier; }
    bool HasSetup() const { return hasSetup; }

    // The "info" section parsed as an INFO document, once; null when missing or malformed.
    const CGXml* Info();
    // A child element's text of the INFO document; empty when there is none.
    QString InfoValue(QStringView name);
    // The NAME of each SETUP of the "setup" section, read once while the container is open.
    const QStringList& SetupNames();

private:
    QString path;
    QString identifier;
    bool hasSetup = false;
    bool infoRead = false;
    std::unique_ptr<CGXml> info;
    bool setupNamesRead = false;
    QStringList setupNames;
};
