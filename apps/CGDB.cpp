/*
 * Loads an app document, builds the block tree from its first CONTAINER and turns pin ids into
 * dotted display names. LoadApp comes first, LoadTree then fills the pin index, and PinDisplayName
 * reads that index.
 */
#include "apps/CGDB.h"

#include "base/CGXmlNode.h"

bool CGDB::LoadApp(QStringView sourceName, const QString& text, QString* error)
{
    QString message;
    const bool ok = ParseText(sourceName, text, message, 256, u"KVBv1") == XmlOk;
    if (error)
        *error = message;
    return ok;
}

bool CGDB::LoadTree(QString* error)
{
    // Both are emptied first, so a repeated or failed load never leaves pins of an earlier tree in
    // the index.
    pinIndex.clear();
    root.Clear();
    const CGXmlNode* element = GetRoot() ? GetRoot()->FindChild(u"CONTAINER") : nullptr;
    if (!element || element->IsAttribute()) {
        if (error)
            *error = QStringLiteral("no CONTAINER");
        return false;
    }
    // On failure the index stays empty, as the collection step is never reached.
    if (!root.LoadTree(element, tables, error))
        return false;
    root.CollectPins(pinIndex);
    return true;
}

QString CGDB::Version() const
{
    const CGXmlNode* version = GetRoot() ? GetRoot()->FindChild(u"VERSION") : nullptr;
    return version ? version->GetText().toString() : QString();
}

bool CGDB::PinDisplayName(uint32_t pinId, QString& out) const
{
    const auto it = pinIndex.find(pinId);
    if (it == pinIndex.end())
        return false;
    QStringList names;
    if (!root.Contains(it->second, names))
        return false;
    // A pin "P" in code block "B" of container "A" below the root gives names "A", "B" and the
    // text "Main.A.B.P".
    QString text = u"Main"_qs;
    for (const QString& name : names)
        text += u'.' + name;
    out = text + u'.' + it->second->name;
    return true;
}
