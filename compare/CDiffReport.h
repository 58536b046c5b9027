#pragma once

#include "compare/CAppComparison.h"

#include <QJsonObject>
#include <QString>
#include <vector>

// A comparison as lines of text (tovictl diff, the result window's export) and as a JSON document. Text
// groups the differences in their order under a heading with the group's count, one line per difference
// that starts with its sign (+ added, - removed, ~ changed, ! could not be compared), readable without
// colour:
//   Setups: DataSet1 (2)
//     ~ 12 Main.Press.Speed: 10 -> 12
//     + 14[2] Main.Press.Delay: 5
namespace CDiffReport {

struct Line
{
    enum class Role
    {
        Heading,    // a group's heading
        Difference, // one difference; kind says which
        Summary,    // the closing line
    };
    Role role = Role::Difference;
    DiffKind kind = DiffKind::Changed;
    QString text;
};

// A group's heading: "INFO (2)", "Setups: DataSet1 (3)".
QString Heading(DiffGroup group, const QString& dataset, int count);
// One difference without its sign: "12 Main.Press.Speed: 10 -> 12".
QString DifferenceText(const CAppDifference& difference);
// "No differences.", "5 differences: INFO 1, Setups 4.", with what could not be compared.
QString SummaryText(const CAppComparison::Result& result);

// Every line: the headings, each difference indented and signed, and the summary.
std::vector<Line> Lines(const CAppComparison::Result& result);
// The lines joined, with "A: ..." and "B: ..." naming the two sides first.
QString Text(const CAppComparison::Result& result, const QString& nameA, const QString& nameB);
// {"a": nameA, "b": nameB, "same": bool, "trouble": bool, "counts": {"info": n, ...},
//  "differences": [{"group", "kind", "key", "a", "b", and "dataset", "name", "pin", "index" where they
//  apply}]}
QJsonObject Json(const CAppComparison::Result& result, const QString& nameA, const QString& nameB);

} // namespace CDiffReport
