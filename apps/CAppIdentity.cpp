/*
 * Fills a CAppIdentity from an application file through CGAppFile, taking the identifier and INFO
 * values first and reading the app document only when a name or version is still missing, so a
 * file whose INFO gives both never has its app section decoded.
 */
#include "apps/CAppIdentity.h"

#include "apps/CGAppFile.h"
#include "base/CGXml.h"
#include "base/CGXmlNode.h"

bool CAppIdentity::Read(const QString& path, CAppIdentity& identity, const CAppKeys& keys)
{
    // Reset first, so a failed open leaves every field empty and nothing from an earlier call
    // survives.
    identity = CAppIdentity();
    CGAppFile file(path, keys);
    if (!file.OpenApp())
        return false;
    identity.identifier = file.Identifier();
    identity.name = file.InfoValue(u"NAME");
    identity.version = file.InfoValue(u"APPVERSION");
    if (identity.name.isEmpty() || identity.version.isEmpty()) {
        // An absent app section or one that does not parse leaves the missing fields empty, and
        // the file still counts as read.
        if (const std::optional<QString> text = file.GetSectionText(u"app")) {
            CGXml document;
            QString error;
            if (document.ParseText(u"app", *text, error, 256, u"KVBv1") == XmlOk) {
                const CGXmlNode* name = document.GetRoot()->FindChild(u"NAME");
                const CGXmlNode* version = document.GetRoot()->FindChild(u"VERSION");
                if (identity.name.isEmpty() && name)
                    identity.name = name->GetText().toString();
                if (identity.version.isEmpty() && version)
                    identity.version = version->GetText().toString();
            }
        }
    }
    if (identity.name.isEmpty())
        identity.name = identity.identifier;
    const QStringList setups = file.SetupNames();
    if (!setups.isEmpty())
        identity.dataset = setups.first();
    return true;
}
