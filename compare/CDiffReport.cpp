/*
 * Renders a comparison result as text lines and as JSON. Lines walks the differences in their
 * stored order and cuts them into runs of equal group and dataset. Each run with a real difference
 * gets a Heading, then one signed DifferenceText per difference, and SummaryText closes the list.
 * Text puts the two side names before those lines. Json lists the same differences as objects,
 * with each group's count taken from the result. Both leave out items of kind Same.
 */
#include "compare/CDiffReport.h"

#include <QJsonArray>

namespace CDiffReport {

QString Heading(DiffGroup group, const QString& dataset, int count)
{
    const QString title = CAppDifference::GroupTitle(group);
    if (group == DiffGroup::Setups && !dataset.isEmpty())
        return u"%1: %2 (%3)"_qs.arg(title, dataset).arg(count);
    return u"%1 (%2)"_qs.arg(title).arg(count);
}

QString DifferenceText(const CAppDifference& d)
{
    // A trouble line shows a side's message only where it has one, e.g. "setup: A does not
    // decode".
    if (d.kind == DiffKind::Trouble) {
        QStringList sides;
        if (!d.before.isEmpty())
            sides << u"A %1"_qs.arg(d.before);
        if (!d.after.isEmpty())
            sides << u"B %1"_qs.arg(d.after);
        return u"%1: %2"_qs.arg(d.key, sides.join(u"; "_qs));
    }
    // A pin's line names the pin once: its value is its name.
    const bool pin = d.group == DiffGroup::Pins;
    QString head = d.key;
    // Sections put the name in brackets and Setups append it after the key, as in "12
    // Main.Press.Speed". Pins add nothing, because their value already is the name.
    if (d.group == DiffGroup::Sections && !d.name.isEmpty())
        head = u"%1 (%2)"_qs.arg(d.key, d.name);
    else if (!d.name.isEmpty() && !pin)
        head += u' ' + d.name;
    switch (d.kind) {
    case DiffKind::Added:
        // An added item whose value is empty or just its name shows the head alone, so a pin is
        // not named twice.
        return d.after.isEmpty() || d.after == d.name ? head : u"%1: %2"_qs.arg(head, d.after);
    case DiffKind::Removed:
        return d.before.isEmpty() || d.before == d.name ? head : u"%1: %2"_qs.arg(head, d.before);
    default:
        break;
    }
    return u"%1: %2 -> %3"_qs.arg(head, d.before, d.after);
}

QString SummaryText(const CAppComparison::Result& result)
{
    int troubles = 0;
    QStringList counts;
    for (int g = 0; g < kDiffGroupCount; ++g) {
        int count = 0;
        for (const CAppDifference& d : result.differences) {
            if (int(d.group) == g && d.kind != DiffKind::Trouble && d.kind != DiffKind::Same)
                ++count;
        }
        if (count)
            counts << u"%1 %2"_qs.arg(CAppDifference::GroupTitle(DiffGroup(g))).arg(count);
    }
    for (const CAppDifference& d : result.differences)
        troubles += d.kind == DiffKind::Trouble;
    // This starts at minus the troubles, so the loop below, which counts every non-Same item, ends
    // with the real differences only: 3 changes and 1 trouble give 4 - 1 = 3.
    int differences = -troubles;
    for (const CAppDifference& d : result.differences)
        differences += d.kind != DiffKind::Same;
    QString text = differences == 0 ? u"No differences"_qs
                                    : u"%1 %2: %3"_qs.arg(differences)
                                          .arg(differences == 1 ? u"difference"_qs : u"differences"_qs)
                                          .arg(counts.join(u", "_qs));
    if (troubles)
        text +=
            u"; %1 %2 could not be compared"_qs.arg(troubles).arg(troubles == 1 ? u"part"_qs : u"parts"_qs);
    return text + u'.';
}

std::vector<Line> Lines(const CAppComparison::Result& result)
{
    std::vector<Line> lines;
    const auto& all = result.differences;
    for (size_t i = 0; i < all.size();) {
        // A run of one group (and, in Setups, one dataset) under one heading.
        size_t end = i;
        // A run depends on the result keeping each group's and each dataset's items together; a
        // group split by another would get two headings.
        while (end < all.size() && all[end].group == all[i].group && all[end].dataset == all[i].dataset)
            ++end;
        int count = 0;
        for (size_t k = i; k < end; ++k)
            count += all[k].kind != DiffKind::Same;
        // A run of only Same items prints no heading.
        if (count == 0) {
            i = end;
            continue;
        }
        lines.push_back(
            {Line::Role::Heading, DiffKind::Changed, Heading(all[i].group, all[i].dataset, count)});
        for (; i < end; ++i)
            if (all[i].kind != DiffKind::Same)
                lines.push_back(
                    {Line::Role::Difference, all[i].kind,
                     u"  %1 %2"_qs.arg(CAppDifference::Sign(all[i].kind)).arg(DifferenceText(all[i]))});
    }
    lines.push_back({Line::Role::Summary, DiffKind::Changed, SummaryText(result)});
    return lines;
}

QString Text(const CAppComparison::Result& result, const QString& nameA, const QString& nameB)
{
    QString text = u"A: %1\nB: %2\n"_qs.arg(nameA, nameB);
    for (const Line& line : Lines(result))
        text += line.text + u'\n';
    return text;
}

QJsonObject Json(const CAppComparison::Result& result, const QString& nameA, const QString& nameB)
{
    QJsonArray differences;
    for (const CAppDifference& d : result.differences) {
        if (d.kind == DiffKind::Same)
            continue;
        QJsonObject object{{u"group"_qs, CAppDifference::GroupWord(d.group)},
                           {u"kind"_qs, CAppDifference::KindWord(d.kind)},
                           {u"key"_qs, d.key},
                           {u"a"_qs, d.before},
                           {u"b"_qs, d.after}};
        if (!d.dataset.isEmpty())
            object[u"dataset"_qs] = d.dataset;
        if (!d.name.isEmpty())
            object[u"name"_qs] = d.name;
        if (d.hasPin) {
            // Written as a double, since JSON numbers are doubles and any uint32 fits exactly. The
            // array index is written only for setup entries.
            object[u"pin"_qs] = double(d.pinId);
            if (d.group == DiffGroup::Setups)
                object[u"index"_qs] = d.arrayIndex;
        }
        differences.append(object);
    }
    QJsonObject counts;
    for (int g = 0; g < kDiffGroupCount; ++g)
        counts[CAppDifference::GroupWord(DiffGroup(g))] = result.Count(DiffGroup(g));
    return QJsonObject{{u"a"_qs, nameA},
                       {u"b"_qs, nameB},
                       {u"same"_qs, result.Same()},
                       {u"trouble"_qs, result.trouble},
                       {u"counts"_qs, counts},
                       {u"differences"_qs, differences}};
}

} // namespace CDiffReport
