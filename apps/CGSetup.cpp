#include "apps/CGSetup.h"

#include "base/CGXmlNode.h"
#include "base/CGXmlWriter.h"
#include "machines/CTextScanner.h"

#include <charconv>

namespace {

// The number at the start of the text in the manner of strtod in the C locale (leading white space
// and a sign allowed); 0 when the text holds none.
double LeadingDouble(QStringView text)
{
    QByteArray bytes = text.toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    while (begin < end && CTextScanner::IsSpace(QChar(*begin)))
        ++begin;
    bool negative = false;
    if (begin < end && (*begin == '+' || *begin == '-'))
        negative = *begin++ == '-';
    double value = 0;
    if (begin < end && *begin != '+' && *begin != '-')
        std::from_chars(begin, end, value);
    return negative ? -value : value;
}

} // namespace

QString CGSetup::NameOf(const CGXmlNode* setupElement)
{
    const CGXmlNode* nameNode = setupElement->FindChild(u"NAME");
    return nameNode ? nameNode->GetText().toString() : kDefaultName.toString();
}

void CGSetup::LoadEntries(const CGXmlNode* setupElement)
{
    const CGXmlNode* inputs = setupElement->FindChild(u"INPUTS");
    if (!inputs)
        return;
    for (const CGXmlNode* entry = inputs->GetFirstChild(); entry; entry = entry->GetNext()) {
        if (entry->IsAttribute() || entry->GetName() != u"ENTRY")
            continue;
        const CGXmlNode* id = entry->FindChild(u"ID");
        if (!id)
            continue;
        if (const CGXmlNode* db = entry->FindChild(u"DB")) {
            int first = 0;
            int second = 0;
            if (CTextScanner::Scan(db->GetText(), u"%d:%d", {&first, &second}) != 2)
                continue;
        }
        const CGXmlNode* ai = entry->FindChild(u"AI");
        const CGXmlNode* value = entry->FindChild(u"VALUE");
        if (!value)
            continue;
        SetValue(CGSetupKey(id->GetUInt(0), ai ? CTextScanner::LeadingInt(ai->GetText()) : 0),
                 LeadingDouble(value->GetText()));
    }
}

bool CGSetup::SetValue(CGSetupKey key, double value)
{
    const auto [it, inserted] = values.try_emplace(key, value);
    if (inserted)
        return true;
    if (it->second == value)
        return false;
    it->second = value;
    return true;
}

void CGSetup::MergeFrom(const CGSetup& other)
{
    if (&other == this)
        return;
    for (const auto& [key, value] : other.values)
        values.insert_or_assign(key, value);
}

QString CGSetup::FormatValue(double value)
{
    return QString::asprintf("%0.15g", value);
}

void CGSetup::Write(CGXmlWriter& writer) const
{
    writer.WriteElement(u"NAME", name);
    writer.StartElement(u"INPUTS");
    writer.EndStartTag(values.empty());
    for (const auto& [key, value] : values) {
        writer.StartElement(u"ENTRY");
        writer.EndStartTag(false);
        if (key.id != 0xFFFFFFFFu)
            writer.WriteElementUnsigned(u"ID", key.id);
        if (key.index != 0)
            writer.WriteElement(u"AI", key.index);
        writer.WriteElement(u"VALUE", FormatValue(value));
        writer.EndElement();
    }
    if (!values.empty())
        writer.EndElement();
}
