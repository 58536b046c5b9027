/*
 * Fills a pin from the child elements of its VARIABLE element. Only NAME is required; any other
 * child that is missing leaves its field at the default given in the class.
 */
#include "apps/CGDBPin.h"

#include "base/CGXmlNode.h"
#include "machines/CTextScanner.h"

namespace {

QString ChildText(const CGXmlNode* parent, QStringView name)
{
    const CGXmlNode* child = parent->FindChild(name);
    return child ? child->GetText().toString() : QString();
}

CGDBTableRef TableRef(const CGXmlNode* parent, QStringView name)
{
    // Only the name is set; the table pointer stays null.
    CGDBTableRef ref;
    if (const CGXmlNode* child = parent->FindChild(name))
        ref.name = child->GetText().toString();
    return ref;
}

} // namespace

bool CGDBPin::Load(const CGXmlNode* variable)
{
    const CGXmlNode* nameNode = variable->FindChild(u"NAME");
    if (!nameNode)
        return false;
    name = nameNode->GetText().toString();
    alias = ChildText(variable, u"ALIAS");

    // A units VALUE wins; PATH and TABLE are read only when there is none.
    if (const CGXmlNode* units = variable->FindChild(u"UNITS")) {
        if (const CGXmlNode* value = units->FindChild(u"VALUE")) {
            unitsText = value->GetText().toString();
        } else {
            unitsPath = ChildText(units, u"PATH");
            unitsTable = TableRef(units, u"TABLE");
        }
    }
    // Without ADP, adp stays -1 and adpPath empty; a VALUE wins over a PATH.
    if (const CGXmlNode* adpNode = variable->FindChild(u"ADP")) {
        if (const CGXmlNode* value = adpNode->FindChild(u"VALUE"))
            adp = CTextScanner::LeadingInt(value->GetText(), 0);
        else
            adpPath = ChildText(adpNode, u"PATH");
    }
    if (const CGXmlNode* dimNode = variable->FindChild(u"DIM"))
        dim = CTextScanner::LeadingInt(dimNode->GetText(), 0);

    // FORMAT "int" is an integer, a text (STRING) or, with four elements, an IPv4 address (IPADDRESS);
    // anything else is a number, or a date-time with DATETIME.
    const CGXmlNode* format = variable->FindChild(u"FORMAT");
    // DIM is read before the type is chosen, because IPADDRESS needs it. A STRING child wins over
    // IPADDRESS, and IPADDRESS with DIM 3 gives an Integer.
    if (format && format->GetText() == u"int") {
        if (variable->FindChild(u"STRING"))
            type = CGDBPinType::Text;
        else if (variable->FindChild(u"IPADDRESS") && dim == 4)
            type = CGDBPinType::IpAddress;
        else
            type = CGDBPinType::Integer;
    } else {
        type = variable->FindChild(u"DATETIME") ? CGDBPinType::DateTime : CGDBPinType::Number;
    }
    // TEXTLEN counts only for Text pins; other pins keep a text length of 1.
    if (type == CGDBPinType::Text) {
        if (const CGXmlNode* length = variable->FindChild(u"TEXTLEN"))
            textLength = CTextScanner::LeadingInt(length->GetText(), 0);
    }
    table = TableRef(variable, u"TABLE");
    fieldTable = TableRef(variable, u"FIELDTABLE");
    reset = variable->FindChild(u"RESET") != nullptr;
    if (const CGXmlNode* idNode = variable->FindChild(u"ID")) {
        // hasId marks the element's presence, so a present ID enters the pin into the index
        // whatever its value.
        hasId = true;
        id = uint32_t(CTextScanner::LeadingInt(idNode->GetText(), 0));
    }
    if (const CGXmlNode* dbNode = variable->FindChild(u"DB"))
        hasDb = CTextScanner::Scan(dbNode->GetText(), u"%d:%d", {&db[0], &db[1]}) == 2;
    return true;
}
