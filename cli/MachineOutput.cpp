/*
 * Formats a CMachineMap for the command line in three forms: an aligned text table, a JSON array
 * and a MACHINES XML document. Each form walks the map's items sorted by key value, so the output
 * order does not follow the map's own order. The table and the document pass device text through
 * TerminalText::Line, while the JSON form leaves escaping to QJson.
 */
#include "cli/MachineOutput.h"

#include "base/CGTextStore.h"
#include "base/CGXml.h"
#include "base/CGXmlNode.h"
#include "base/CGXmlWriter.h"
#include "base/TextCodec.h"
#include "cli/TerminalText.h"
#include "machines/CMachine.h"
#include "machines/CMachineColumns.h"
#include "machines/CMachineMap.h"

#include <QJsonArray>
#include <algorithm>
#include <vector>

namespace {

std::vector<CMachineMap::Item> SortedItems(const CMachineMap& machines)
{
    std::vector<CMachineMap::Item> items(machines.begin(), machines.end());
    // std::sort is not stable, so items whose key values are equal may come out in any order.
    std::sort(items.begin(), items.end(), [](const CMachineMap::Item& a, const CMachineMap::Item& b) {
        return a.key.Value() < b.key.Value();
    });
    return items;
}

// Device text may hold control characters, which XML cannot carry and a terminal would obey: every value
// of the element is escaped before the document is written.
void EscapeValues(CGTextStore& store, CGXmlNode& element)
{
    // The function recurses into every child, so nested elements are escaped too. SetText is
    // called only when escaping changed the text.
    for (CGXmlNode* child = element.GetFirstChild(); child; child = child->GetNext()) {
        const QString escaped = TerminalText::Line(child->GetText());
        if (escaped != child->GetText())
            child->SetText(store, escaped);
        EscapeValues(store, *child);
    }
}

} // namespace

namespace MachineOutput {

QString Table(const CMachineMap& machines)
{
    const QStringList headers = CMachineColumns::Titles();
    // The rows start with the header line, so the width pass below measures headers and cells
    // together.
    std::vector<QStringList> rows{headers};
    for (const CMachineMap::Item& item : SortedItems(machines)) {
        QStringList row;
        for (int column = 0; column < headers.size(); ++column)
            row.append(TerminalText::Line(CMachineColumns::CellText(*item.record, column).simplified()));
        rows.push_back(row);
    }
    // Each column is as wide as its longest cell. For example, a header of 7 characters over cells
    // of 3 and 12 gives a width of 12.
    std::vector<qsizetype> widths(size_t(headers.size()), 0);
    for (const QStringList& row : rows)
        for (int column = 0; column < row.size(); ++column)
            widths[size_t(column)] = std::max(widths[size_t(column)], row[column].size());
    QString out;
    for (const QStringList& row : rows) {
        QString line;
        for (int column = 0; column < row.size(); ++column) {
            if (column > 0)
                line += QStringLiteral("  ");
            line += row[column].leftJustified(widths[size_t(column)]);
        }
        // Padding of the last column is trimmed, so no line ends in spaces.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out += line + QLatin1Char('\n');
    }
    return out;
}

QJsonObject Json(const CMachine& machine)
{
    return QJsonObject{
        {QStringLiteral("address"), machine.address.ToText()},
        {QStringLiteral("hostName"), machine.hostName},
        {QStringLiteral("systemId"), machine.systemId},
        {QStringLiteral("firmware"), machine.FirmwareText()},
        {QStringLiteral("config"), machine.config},
        {QStringLiteral("appVersion"), machine.appVersion},
        {QStringLiteral("comment"), machine.comment},
        {QStringLiteral("dhcp1"), machine.dhcp[0]},
        {QStringLiteral("ip1"), machine.ip[0]},
        {QStringLiteral("netmask1"), machine.netmask[0]},
        {QStringLiteral("gateway1"), machine.gateway},
        {QStringLiteral("ip2"), machine.ip[1]},
        {QStringLiteral("netmask2"), machine.netmask[1]},
    };
}

QJsonArray Json(const CMachineMap& machines)
{
    QJsonArray list;
    for (const CMachineMap::Item& item : SortedItems(machines))
        list.append(Json(*item.record));
    return list;
}

QByteArray MachineListDocument(const CMachineMap& machines)
{
    CGTextStore store;
    CGXml document(store, u"MACHINES");
    for (const CMachineMap::Item& item : SortedItems(machines)) {
        CGXmlNode* element = document.GetRoot()->AddChild(store, u"MACHINE", false);
        // Each record writes itself into its own MACHINE element, which is then escaped before the
        // document is written.
        item.record->WriteElement(store, *element, item.key);
        EscapeValues(store, *element);
    }
    CGTextStore text;
    {
        CGXmlWriter writer(text, false);
        document.Write(writer);
    }
    // The document is followed by a CR LF line break.
    return ToUtf8(text.GetText()) + "\r\n";
}

} // namespace MachineOutput
