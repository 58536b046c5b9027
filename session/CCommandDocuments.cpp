/*
 * Builds the two XML command documents, Identify and Reconfigure, each rooted at TOVI. Each writes
 * into a CGTextStore through a CGXmlWriter and returns the store's text.
 */
#include "session/CCommandDocuments.h"

#include "base/CGTextStore.h"
#include "base/CGXmlWriter.h"
#include "base/TextUtil.h"
#include "machines/CIpAddress.h"
#include "machines/CMachine.h"
#include "session/CConfigureSettings.h"

namespace {

// An address text as "%d.%d.%d.%d"; a text that does not read gives 0.0.0.0.
QString AddressText(const QString& text)
{
    CIpAddress address;
    address.FromText(text);
    return address.ToText();
}

} // namespace

QString CCommandDocuments::Identify(const CMachine& machine)
{
    CGTextStore store;
    {
        CGXmlWriter writer(store, false);
        writer.StartElement(u"TOVI");
        writer.EndStartTag(false);
        writer.WriteElement(u"COMMAND", u"Identify");
        writer.WriteElement(u"MAC", machine.systemId);
        writer.EndAll();
    }
    return store.GetText();
}

QString CCommandDocuments::Reconfigure(const CMachine& machine, const CConfigureSettings& settings)
{
    CGTextStore store;
    {
        CGXmlWriter writer(store, true);
        writer.StartElement(u"TOVI");
        writer.EndStartTag(false);
        writer.WriteElement(u"COMMAND", u"Reconfigure");
        // Without an admin password the PASSWORD element is omitted entirely rather than sent
        // empty.
        if (!settings.adminPassword.isEmpty())
            writer.WriteElement(u"PASSWORD", Md5Hex(settings.adminPassword));
        writer.WriteElement(u"MAC", machine.systemId);
        writer.WriteElement(u"COMMENT", settings.comment);
        writer.StartElement(u"IF1");
        writer.EndStartTag(false);
        writer.WriteElement(u"DHCP", settings.dhcp);
        // Each address is rewritten in dotted form through CIpAddress, so unreadable input becomes
        // 0.0.0.0.
        writer.WriteElement(u"IP", AddressText(settings.ip1));
        writer.WriteElement(u"NETMASK", AddressText(settings.netmask1));
        writer.WriteElement(u"GATEWAY", AddressText(settings.gateway1));
        writer.EndElement();
        writer.StartElement(u"IF2");
        writer.EndStartTag(false);
        writer.WriteElement(u"IP", AddressText(settings.ip2));
        writer.WriteElement(u"NETMASK", AddressText(settings.netmask2));
        writer.EndElement();
        writer.EndAll();
    }
    return store.GetText();
}
