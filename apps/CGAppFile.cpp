/*
 * Opens an application file as a container, takes the text of its "id" section as pass phrase, and
 * reads its "info" and "setup" sections as XML documents on first request. Both parses use a
 * document type that fails at the next element once the container's stop flag is set, so a reader
 * told to stop ends the parse early. Info and SetupNames each set their flag before parsing, so a
 * failed or stopped parse is not tried again.
 */
#include "apps/CGAppFile.h"

#include "base/CGXmlNode.h"

namespace {

// A document whose parse fails at the next element once the container's stop flag is set.
class CStoppableXml : public CGXml
{
public:
    explicit CStoppableXml(const CGAppContainer& container) : container(container) {}

protected:
    int ElementHook(QStringView name, CGXmlLexer& lexer, CGXmlNode* parent, QString& error,
                    int errorSize) override
    {
        // Returning 2 here, instead of passing to the base hook, is what fails the parse at this
        // element.
        if (container.Stopped())
            return 2;
        return CGXml::ElementHook(name, lexer, parent, error, errorSize);
    }

private:
    const CGAppContainer& container;
};

} // namespace

CGAppFile::CGAppFile(QString filePath, const CAppKeys& keys) : CGAppContainer(keys), path(std::move(filePath))
{
}

bool CGAppFile::OpenApp()
{
    if (!Open(path))
        return false;
    // The "id" section is read before the pass phrase is set from it.
    const std::optional<QString> id = GetSectionText(u"id");
    if (!id) {
        Close();
        return false;
    }
    // A 40-character identifier keeps its first 36 characters, so Identifier and PassPhrase hold
    // the same text.
    identifier = id->left(kMaxPassPhrase);
    SetPassPhrase(identifier);
    // Only whether a "setup" section exists is checked here; it is not read until SetupNames.
    hasSetup = FindSection(u"setup") != nullptr;
    return true;
}

const CGXml* CGAppFile::Info()
{
    if (!infoRead && IsOpen()) {
        infoRead = true;
        if (const std::optional<QString> text = GetSectionText(u"info")) {
            auto doc = std::make_unique<CStoppableXml>(*this);
            QString error;
            // The parse goes into a new document that is kept only on success, so info stays null
            // after a failed parse.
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
    // hasSetup is false until OpenApp succeeds, so the names stay empty for a file that did not
    // open.
    if (!setupNamesRead && hasSetup && IsOpen()) {
        setupNamesRead = true;
        if (const std::optional<QString> text = GetSectionText(u"setup")) {
            CStoppableXml doc(*this);
            QString error;
            if (doc.ParseText(u"SETUPS", *text, error, 256, u"SETUPS") == XmlOk) {
                const CGXmlNode* setup = doc.GetRoot()->FindChild(u"SETUP");
                for (; setup; setup = setup->GetNext()) {
                    // The walk starts at the first SETUP child and passes over attributes and
                    // other elements among its siblings; a SETUP without NAME adds no name.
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
