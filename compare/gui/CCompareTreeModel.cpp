/*
 * Presents a comparison result as a three-column tree of group headings, Setups dataset rows and
 * differences. The tree is a flat vector of nodes addressed by index, with node 0 as the invisible
 * root. Each QModelIndex carries its node's index as internal id, and each node records its parent
 * and its row under that parent. Rebuild regenerates the whole vector inside a model reset
 * whenever the result, the only-differences switch or the pin filter changes. Heading and dataset
 * titles carry counts of the shown differences below them, and ExportText writes the same rows as
 * indented text.
 */
#include "compare/gui/CCompareTreeModel.h"

#include "compare/CDiffReport.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace {

// Trouble, and any kind not listed, ends in the same colour as Removed.
QColor KindColour(DiffKind kind)
{
    switch (kind) {
    case DiffKind::Added:
        return QColor(0x1a, 0x7f, 0x37);
    case DiffKind::Removed:
        return QColor(0xc6, 0x28, 0x28);
    case DiffKind::Changed:
        return QColor(0xa8, 0x55, 0x00);
    case DiffKind::Same:
        return QColor(0x70, 0x70, 0x70);
    case DiffKind::Trouble:
        break;
    }
    return QColor(0xc6, 0x28, 0x28);
}

QString KindTip(DiffKind kind)
{
    switch (kind) {
    case DiffKind::Added:
        return u"Added: only B has it"_qs;
    case DiffKind::Removed:
        return u"Removed: only A has it"_qs;
    case DiffKind::Changed:
        return u"Changed: A and B differ"_qs;
    case DiffKind::Same:
        return u"The same in A and B"_qs;
    case DiffKind::Trouble:
        break;
    }
    // Trouble gets this tip, as does any kind the switch does not list.
    return u"Not compared: it does not open, decode or read"_qs;
}

QString CountText(int differences)
{
    // 0 gives "no differences", 1 gives "1 difference", 3 gives "3 differences".
    return differences == 0   ? u"no differences"_qs
           : differences == 1 ? u"1 difference"_qs
                              : u"%1 differences"_qs.arg(differences);
}

} // namespace

CCompareTreeModel::CCompareTreeModel(QObject* parent) : QAbstractItemModel(parent)
{
    // Node 0 is the root that index() and rowCount() use for an invalid parent; it exists before
    // any result is set.
    nodes.emplace_back();
}

void CCompareTreeModel::SetResult(std::shared_ptr<const CAppComparison::Result> newResult)
{
    result = std::move(newResult);
    Rebuild();
}

void CCompareTreeModel::SetOnlyDifferences(bool only)
{
    if (only == onlyDifferences)
        return;
    onlyDifferences = only;
    Rebuild();
}

void CCompareTreeModel::SetPinFilter(const QString& text)
{
    // The filter is kept trimmed, so new text that trims to the current filter rebuilds nothing.
    if (text.trimmed() == pinFilter)
        return;
    pinFilter = text.trimmed();
    Rebuild();
}

bool CCompareTreeModel::Shown(const CAppDifference& d) const
{
    if (onlyDifferences && d.kind == DiffKind::Same)
        return false;
    // The pin filter narrows only differences that have a pin; the rest pass. A pin matches when
    // its name contains the filter, ignoring case, or when its number equals the filter exactly:
    // "12" matches pin 12 by number but not pin 120.
    if (pinFilter.isEmpty() || !d.hasPin)
        return true;
    return d.name.contains(pinFilter, Qt::CaseInsensitive) || QString::number(d.pinId) == pinFilter;
}

int CCompareTreeModel::AddNode(int parent, int difference, const QString& title)
{
    Node node;
    node.parent = parent;
    // The row is the node's position among its parent's children, taken before the node is added;
    // parent() hands it back to the view.
    node.row = int(nodes[size_t(parent)].children.size());
    node.difference = difference;
    node.title = title;
    nodes.push_back(std::move(node));
    // Nodes link to each other by index: push_back may reallocate, so the parent is reached
    // through nodes[] again rather than through a reference taken earlier.
    const int index = int(nodes.size() - 1);
    nodes[size_t(parent)].children.push_back(index);
    return index;
}

void CCompareTreeModel::Rebuild()
{
    beginResetModel();
    nodes.assign(1, Node());
    if (result) {
        const auto& all = result->differences;
        // Every group gets a heading, even one with no entries, which then reads "(no
        // differences)".
        for (int g = 0; g < kDiffGroupCount; ++g) {
            const DiffGroup group = DiffGroup(g);
            int groupCount = 0;
            const int heading = AddNode(0, -1, {});
            int dataset = -1;
            int datasetCount = 0;
            QString datasetName;
            auto closeDataset = [&] {
                if (dataset >= 0)
                    nodes[size_t(dataset)].title = u"%1 (%2)"_qs.arg(datasetName, CountText(datasetCount));
            };
            for (size_t i = 0; i < all.size(); ++i) {
                const CAppDifference& d = all[i];
                if (d.group != group)
                    continue;
                int parent = heading;
                // Setups: a row per dataset, each entry below its own.
                if (group == DiffGroup::Setups && !d.dataset.isEmpty()) {
                    // Entries of one dataset share a row only while they follow each other; the
                    // same dataset name coming back after another starts a new row.
                    if (dataset < 0 || d.dataset != datasetName) {
                        closeDataset();
                        datasetName = d.dataset;
                        datasetCount = 0;
                        dataset = AddNode(heading, -1, {});
                    }
                    parent = dataset;
                }
                // The dataset row is made before filtering, so a dataset whose entries are all
                // hidden still shows, with "(no differences)".
                if (!Shown(d))
                    continue;
                AddNode(parent, int(i), {});
                // Same entries are shown but not counted; headings and dataset rows count every
                // other kind among the shown rows.
                if (d.kind != DiffKind::Same) {
                    ++groupCount;
                    if (parent == dataset)
                        ++datasetCount;
                }
            }
            closeDataset();
            nodes[size_t(heading)].title =
                u"%1 (%2)"_qs.arg(CAppDifference::GroupTitle(group), CountText(groupCount));
        }
    }
    endResetModel();
}

QString CCompareTreeModel::ItemText(const CAppDifference& d) const
{
    // The sign, then the key; a Sections item adds its name in parentheses, and any other group
    // adds it after two spaces.
    QString text = u"%1 %2"_qs.arg(CAppDifference::Sign(d.kind)).arg(d.key);
    if (d.group == DiffGroup::Sections && !d.name.isEmpty())
        text += u" (%1)"_qs.arg(d.name);
    else if (!d.name.isEmpty())
        text += u"  "_qs + d.name;
    return text;
}

const CAppDifference* CCompareTreeModel::DifferenceAt(const QModelIndex& index) const
{
    if (!index.isValid() || !result)
        return nullptr;
    const Node& node = nodes[size_t(index.internalId())];
    // Heading and dataset rows carry difference -1 and so have no difference.
    return node.difference < 0 ? nullptr : &result->differences[size_t(node.difference)];
}

QModelIndex CCompareTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const size_t parentNode = parent.isValid() ? size_t(parent.internalId()) : 0;
    // The parent's node index comes from its internal id, or 0 when the parent is invalid; a row
    // outside its children gives an invalid index.
    if (column < 0 || column >= ColumnCount || row < 0 || size_t(row) >= nodes[parentNode].children.size())
        return {};
    return createIndex(row, column, quintptr(nodes[parentNode].children[size_t(row)]));
}

QModelIndex CCompareTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const int parentNode = nodes[size_t(child.internalId())].parent;
    // Top-level headings hang from node 0, which the view sees as the invalid root, so they and
    // the root get no parent index.
    if (parentNode <= 0)
        return {};
    return createIndex(nodes[size_t(parentNode)].row, 0, quintptr(parentNode));
}

int CCompareTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only items in column 0 have children.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const size_t node = parent.isValid() ? size_t(parent.internalId()) : 0;
    return int(nodes[node].children.size());
}

int CCompareTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant CCompareTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Node& node = nodes[size_t(index.internalId())];
    const CAppDifference* d = DifferenceAt(index);
    // Heading and dataset rows show their title in the item column only, and are bold in every
    // column.
    if (!d) {
        if (role == Qt::DisplayRole && index.column() == ItemColumn)
            return node.title;
        if (role == Qt::FontRole) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == ItemColumn)
            return ItemText(*d);
        // The A column shows before and the B column shows after.
        return index.column() == AColumn ? d->before : d->after;
    case Qt::ForegroundRole:
        return QBrush(KindColour(d->kind));
    case Qt::FontRole:
        if (d->kind == DiffKind::Trouble) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::ToolTipRole:
        return KindTip(d->kind);
    default:
        return {};
    }
}

QVariant CCompareTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ItemColumn:
        return u"Item"_qs;
    case AColumn:
        return u"A"_qs;
    case BColumn:
        return u"B"_qs;
    default:
        return {};
    }
}

QString CCompareTreeModel::ExportText() const
{
    QString text;
    // Depth first over the rows as shown.
    std::vector<std::pair<int, int>> stack; // node, level
    for (auto it = nodes[0].children.rbegin(); it != nodes[0].children.rend(); ++it)
        stack.emplace_back(*it, 0);
    while (!stack.empty()) {
        const auto [index, level] = stack.back();
        stack.pop_back();
        const Node& node = nodes[size_t(index)];
        // Two spaces per level: headings at 0, entries and dataset rows at 2, and entries under a
        // dataset at 4.
        const QString indent(level * 2, u' ');
        if (node.difference < 0) {
            text += indent + node.title + u'\n';
        } else {
            const CAppDifference& d = result->differences[size_t(node.difference)];
            // For Same rows, the first two characters of the item text, which starts with the
            // sign, are dropped because the sign is already written here; other kinds use the
            // report's line for the difference.
            text += indent + CAppDifference::Sign(d.kind) + u' ' +
                    (d.kind == DiffKind::Same ? ItemText(d).mid(2) : CDiffReport::DifferenceText(d)) + u'\n';
        }
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
            stack.emplace_back(*it, level + 1);
    }
    return text;
}
