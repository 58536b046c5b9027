/*
 * Maps diff groups and kinds to the fixed words the reports print. Two tables indexed by a group's
 * enum value give its title and its lower-case word, and switches give each kind's sign and word.
 */
#include "compare/CAppDifference.h"

#include <array>

namespace {

// Both tables follow DiffGroup's declared order, so a group's int value indexes them directly; a
// new group needs an entry in each, in the same place.
constexpr std::array<const char16_t*, kDiffGroupCount> kTitles = {u"INFO", u"Sections", u"Setups", u"SYSTEM",
                                                                  u"Pins"};
constexpr std::array<const char16_t*, kDiffGroupCount> kWords = {u"info", u"sections", u"setups", u"system",
                                                                 u"pins"};

} // namespace

QString CAppDifference::GroupTitle(DiffGroup group)
{
    return QString::fromUtf16(kTitles[size_t(group)]);
}

QString CAppDifference::GroupWord(DiffGroup group)
{
    return QString::fromUtf16(kWords[size_t(group)]);
}

bool CAppDifference::GroupFromWord(QStringView word, DiffGroup& group)
{
    // The match ignores case, so "Setups" or "PINS" finds its group. On no match, group is left as
    // it was.
    for (size_t i = 0; i < kWords.size(); ++i) {
        if (word.compare(QStringView(kWords[i]), Qt::CaseInsensitive) == 0) {
            group = DiffGroup(i);
            return true;
        }
    }
    return false;
}

QChar CAppDifference::Sign(DiffKind kind)
{
    switch (kind) {
    case DiffKind::Added:
        return u'+';
    case DiffKind::Removed:
        return u'-';
    case DiffKind::Changed:
        return u'~';
    case DiffKind::Same:
        return u'=';
    case DiffKind::Trouble:
        break;
    }
    return u'!';
}

QString CAppDifference::KindWord(DiffKind kind)
{
    switch (kind) {
    case DiffKind::Added:
        return u"added"_qs;
    case DiffKind::Removed:
        return u"removed"_qs;
    case DiffKind::Changed:
        return u"changed"_qs;
    case DiffKind::Same:
        return u"same"_qs;
    case DiffKind::Trouble:
        break;
    }
    return u"trouble"_qs;
}
