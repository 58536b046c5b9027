#include "apps/CGAppFile.h"

#include "base/CGXmlNode.h"

CGAppFile::CGAppFile(QString filePath, const CAppKeys& keys) : CGAppContainer(keys), path(std::move(filePath))
{
}

bool CGAppFile::OpenApp()
{
    if (!Open(path))
        return false;
    const std::optional<QString> id = GetSectionText(u"id");
    if (!id) {
        Close();
        return false;
    }
    identifier = id->left(kMaxPassPhrase);
    SetPassPhrase(identifier);
    hasSetup = FindSection(u"setup") != nullptr;
    return true;
}

const CGXml* CGAppFile::Info()
{
    if (!infoRead && IsOpen()) {
        infoRead = true;
        if (const std::optional<QString> text = GetSectionText(u"info")) {
            auto doc = std::make_unique<CGXml>();
            QString error;
            if (doc->ParseText(u"INFO", *text, error, 256, u"INFO") == XmlOk)
                info = std::move(doc);
        }
    }
    return info.get();
}

QString CGAppFile::InfoValue(QStringView name)
{
    const CGXml* doc = Info();
    const CGXmlNode* node = doc ? doc->Find(name) : nullptr;
    return node ? node->GetText().toString() : QString();
}

const QStringList& CGAppFile::SetupNames()
{
    if (!setupNamesRead && hasSetup && IsOpen()) {
        setupNamesRead = true;
        if (const std::optional<QString> text = GetSectionText(u"setup")) {
            CGXml doc;
            QString error;
            if (doc.ParseText(u"SETUPS", *text, error, 256, u"SETUPS") == XmlOk) {
                const CGXmlNode* setup = doc.GetRoot()->FindChild(u"SETUP");
                for (; setup; setup = setup->GetNext()) {
                    if (setup->IsAttribute() || setup->GetName() != u"SETUP")
                        continue;
                    if (const CGXmlNode* name = setup->FindChild(u"NAME"))
                        setupNames << name->GetText().toString();
                }
            }
        }
    }
    return setupNames;
}
