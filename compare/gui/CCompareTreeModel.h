#pragma once

#include "compare/CAppComparison.h"

#include <QAbstractItemModel>
#include <QString>
#include <memory>
#include <vector>

// The result window's tree: a row per group in the comparison's order (INFO, Sections, Setups, SYSTEM,
// Pins) with its count of differences, the Setups group a row per dataset, and under them one row per
// item with its sign (+ added, - removed, ~ changed, ! not compared, = the same), A's and B's values.
// Colour repeats what the sign says. "Only differences" hides the equal items; the pin filter keeps the
// setup entries and pins whose display name or ID holds the text (case-blind).
class CCompareTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column
    {
        ItemColumn,
        AColumn,
        BColumn,
        ColumnCount
    };

    explicit CCompareTreeModel(QObject* parent = nullptr);

    void SetResult(std::shared_ptr<const CAppComparison::Result> result);
    const CAppComparison::Result* Result() const { return result.get(); }
    void SetOnlyDifferences(bool only);
    bool OnlyDifferences() const { return onlyDifferences; }
    void SetPinFilter(const QString& text);

    // The tree as shown (filters applied), one line per row, indented by level; items as tovictl prints
    // them ("~ 12 Main.Press.Speed: 10 -> 12").
    QString ExportText() const;
    // The difference a row shows; none for a heading.
    const CAppDifference* DifferenceAt(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Node
    {
        int parent = -1;
        int row = 0; // within the parent
        std::vector<int> children;
        int difference = -1; // index into the result; -1 for a heading
        QString title;       // a heading's text
    };

    void Rebuild();
    bool Shown(const CAppDifference& difference) const;
    int AddNode(int parent, int difference, const QString& title);
    QString ItemText(const CAppDifference& difference) const;

    std::shared_ptr<const CAppComparison::Result> result;
    bool onlyDifferences = true;
    QString pinFilter;
    std::vector<Node> nodes; // node 0 is the invisible root
};
