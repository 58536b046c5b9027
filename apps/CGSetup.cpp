#include "apps/CGSetup.h"

#include "base/CGXmlNode.h"
#include "base/CGXmlWriter.h"
#include "machines/CTextScanner.h"

#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

// The C locale, whatever the process's locale is: values are written with a full stop.
locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

double CGSetup::ReadValue(QStringView text)
{
    // strtod also reads hexadecimal numbers, "inf" and "nan", and answers a range error with
    // +-HUGE_VAL or the nearest subnormal or zero: the machine reads values the same way.
    const QByteArray bytes = text.toLatin1();
    const locale_t locale = CLocale();
    return locale ? strtod_l(bytes.constData(), nullptr, locale) : std::strtod(bytes.constData(), nullptr);
}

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
                 ReadValue(value->GetText()));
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
    // Fifteen significant digits, except where they round a finite value beyond the largest double
    // (from 1.797693134862315e308 up): that text would read back as infinity, so those few values
    // are written with the 17 digits that read back exactly.
    QString text = QString::asprintf("%0.15g", value);
    if (std::isfinite(value) && !std::isfinite(ReadValue(text)))
        text = QString::asprintf("%0.17g", value);
    return text;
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
