/*
 * Compares two read application files group by group, info, sections, datasets, system and pins,
 * into one flat list of CAppDifference records. Compare builds a Collector over both readings and
 * the options; Run first checks that both files opened, then calls each group the options want, in
 * a fixed order. Every group first turns the readings' own problems for it into Trouble entries
 * and, when there are any, compares nothing else in that group. Datasets and pins are compared by
 * walking two key-ordered maps in step, like a merge. Any Trouble entry sets result.trouble.
 */
#include "compare/CAppComparison.h"

#include "apps/CGDBPin.h"
#include "base/CGXmlNode.h"
#include "compare/CAppReading.h"
#include "compare/CXmlTreeDiff.h"

#include <QCryptographicHash>
#include <QSet>
#include <cmath>

namespace {

// The sections a group of its own compares more closely, and that group.
bool ComparedClosely(QStringView name, DiffGroup& group)
{
    // Info, setup and app are the sections the Info, Setups and Pins groups read; every other
    // section name gives false and leaves group untouched.
    if (name == u"info")
        group = DiffGroup::Info;
    else if (name == u"setup")
        group = DiffGroup::Setups;
    else if (name == u"app")
        group = DiffGroup::Pins;
    else
        return false;
    return true;
}

constexpr qsizetype kShortText = 60;

// A section's text as a value: itself when short and on one line, else its size and a digest.
QString SectionValue(const QString& text)
{
    // A text of 60 characters on one line is shown as itself; one of 61 characters, or any with a
    // line break, becomes "61 characters, digest " and the first 12 hex digits of an MD5.
    if (text.size() <= kShortText && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(text.constData()), text.size() * 2),
        QCryptographicHash::Md5);
    return u"%1 characters, digest %2"_qs.arg(text.size()).arg(QString::fromLatin1(digest.toHex().left(12)));
}

QString KeyText(const CGSetupKey& key)
{
    // A key with id 17 and index 0 reads "17"; with index 3 it reads "17[3]".
    return key.index == 0 ? QString::number(key.id) : u"%1[%2]"_qs.arg(key.id).arg(key.index);
}

// The pin's fields beside its name that a changed pin shows where they differ.
QString PinFields(const CGDBPin& pin, const CGDBPin& other)
{
    // Each field that differs is listed with this pin's value only; called once each way, it gives
    // the before and after texts, and an empty result means all five fields match.
    QStringList fields;
    if (pin.alias != other.alias)
        fields << u"alias %1"_qs.arg(pin.alias.isEmpty() ? u"(none)"_qs : pin.alias);
    if (pin.unitsText != other.unitsText)
        fields << u"units %1"_qs.arg(pin.unitsText.isEmpty() ? u"(none)"_qs : pin.unitsText);
    if (pin.dim != other.dim)
        fields << u"dim %1"_qs.arg(pin.dim);
    if (pin.type != other.type)
        fields << u"type %1"_qs.arg(int(pin.type));
    if (pin.textLength != other.textLength)
        fields << u"text length %1"_qs.arg(pin.textLength);
    return fields.join(u", "_qs);
}

// Holds references to both readings and the options, so they must outlive it; Compare uses it as a
// temporary, and Run moves result out, so Run is called only once.
class Collector
{
public:
    Collector(const CAppReading& a, const CAppReading& b, const CCompareOptions& options)
        : a(a), b(b), options(options)
    {
    }

    CAppComparison::Result Run();

private:
    // Every entry goes through here, which is what keeps result.trouble true exactly when a
    // Trouble entry exists.
    void Add(DiffGroup group, DiffKind kind, const QString& key, const QString& before, const QString& after,
             const QString& name = {})
    {
        CAppDifference difference;
        difference.group = group;
        difference.kind = kind;
        difference.key = key;
        difference.before = before;
        difference.after = after;
        difference.name = name;
        result.differences.push_back(std::move(difference));
        if (kind == DiffKind::Trouble)
            result.trouble = true;
    }
    // The problems of the group on either side as Trouble; whether there were any.
    bool Troubles(DiffGroup group);
    void Info();
    void Sections();
    void Setups();
    void Dataset(const CGSetup* setupA, const CGSetup* setupB);
    void System();
    void Pins();
    QString DisplayName(uint32_t id, bool removed) const;

    const CAppReading& a;
    const CAppReading& b;
    const CCompareOptions& options;
    CAppComparison::Result result;
};

CAppComparison::Result Collector::Run()
{
    // When either file fails to open, one Trouble entry with key "file" carries the reason on the
    // failed side and an empty text on the other, and no group is compared.
    if (!a.Opened() || !b.Opened()) {
        Add(DiffGroup::Sections, DiffKind::Trouble, u"file"_qs,
            a.Opened() ? QString() : u"does not open: %1"_qs.arg(a.OpenError()),
            b.Opened() ? QString() : u"does not open: %1"_qs.arg(b.OpenError()));
        return std::move(result);
    }
    if (options.Wants(DiffGroup::Info))
        Info();
    if (options.Wants(DiffGroup::Sections))
        Sections();
    if (options.Wants(DiffGroup::Setups))
        Setups();
    if (options.Wants(DiffGroup::System))
        System();
    if (options.Wants(DiffGroup::Pins))
        Pins();
    return std::move(result);
}

bool Collector::Troubles(DiffGroup group)
{
    // One line per document concerned, with what each side has against it.
    QStringList keys;
    // Keys are gathered in the order first seen, the first reading's before the second's, with
    // each key once even when both sides report it.
    for (const CAppReading* side : {&a, &b}) {
        for (const CAppReading::Problem& problem : side->Problems()) {
            if (problem.group == group && !keys.contains(problem.key))
                keys << problem.key;
        }
    }
    for (const QString& key : keys) {
        QString messages[2];
        int i = 0;
        // messages[0] is the first reading's text and messages[1] the second's; a side with
        // several problems under one key keeps the last, and a side with none leaves its text
        // empty.
        for (const CAppReading* side : {&a, &b}) {
            for (const CAppReading::Problem& problem : side->Problems()) {
                if (problem.group == group && problem.key == key)
                    messages[i] = problem.message;
            }
            ++i;
        }
        Add(group, DiffKind::Trouble, key, messages[0], messages[1]);
    }
    return !keys.isEmpty();
}

void Collector::Info()
{
    if (Troubles(DiffGroup::Info))
        return;
    // The app document's VERSION is the version the install dialog shows: it belongs with the INFO fields.
    const auto& versionA = a.AppVersion();
    const auto& versionB = b.AppVersion();
    if (versionA != versionB)
        Add(DiffGroup::Info,
            !versionA   ? DiffKind::Added
            : !versionB ? DiffKind::Removed
                        : DiffKind::Changed,
            u"app VERSION"_qs, versionA.value_or(QString()), versionB.value_or(QString()));
    else if (versionA && options.withSame)
        Add(DiffGroup::Info, DiffKind::Same, u"app VERSION"_qs, *versionA, *versionB);
    CXmlTreeDiff::Compare(a.InfoRoot(), b.InfoRoot(), options.withSame,
                          [this](DiffKind kind, const QString& path, const QString& before,
                                 const QString& after) { Add(DiffGroup::Info, kind, path, before, after); });
}

void Collector::Sections()
{
    // Sections of the first file are taken in its order, with their match looked up by name in the
    // second; the second pass below adds only the names the first lacks.
    for (const CAppReading::Section& section : a.Sections()) {
        const CAppReading::Section* other = b.FindSection(section.name);
        if (!other) {
            Add(DiffGroup::Sections, DiffKind::Removed, section.name,
                section.decoded ? SectionValue(section.text) : u"(does not decode)"_qs, {});
            continue;
        }
        // A section another group reads says there when it does not decode, or here when that group is
        // not compared.
        DiffGroup closer;
        // For example a "setup" section with Setups not compared and both sides decoding gives no
        // entry at all: its text is compared only by the Setups group.
        const bool close = ComparedClosely(section.name, closer);
        if (close && options.Wants(closer))
            continue;
        if (!section.decoded || !other->decoded) {
            Add(DiffGroup::Sections, DiffKind::Trouble, section.name,
                section.decoded ? QString() : u"does not decode"_qs,
                other->decoded ? QString() : u"does not decode"_qs);
            continue;
        }
        if (close)
            continue;
        if (section.text != other->text)
            Add(DiffGroup::Sections, DiffKind::Changed, section.name, SectionValue(section.text),
                SectionValue(other->text));
        else if (options.withSame)
            Add(DiffGroup::Sections, DiffKind::Same, section.name, SectionValue(section.text),
                SectionValue(other->text));
    }
    for (const CAppReading::Section& section : b.Sections()) {
        if (!a.FindSection(section.name))
            Add(DiffGroup::Sections, DiffKind::Added, section.name, {},
                section.decoded ? SectionValue(section.text) : u"(does not decode)"_qs);
    }
    // The app document beside its block tree and version (program, menus), which no other group shows.
    if (!a.AppRestDigest().isEmpty() && !b.AppRestDigest().isEmpty() &&
        a.AppRestDigest() != b.AppRestDigest())
        Add(DiffGroup::Sections, DiffKind::Changed, u"app"_qs,
            QString::fromLatin1(a.AppRestDigest().toHex().left(12)),
            QString::fromLatin1(b.AppRestDigest().toHex().left(12)), u"beside the block tree"_qs);
}

void Collector::Setups()
{
    if (Troubles(DiffGroup::Setups))
        return;
    const CGSetupList& listA = a.Setups();
    const CGSetupList& listB = b.Setups();
    // A named dataset found in neither file is one Trouble entry; found in only one, it becomes a
    // single Added or Removed entry through Dataset.
    if (!options.dataset.isEmpty()) {
        const CGSetup* setupA = listA.Find(options.dataset);
        const CGSetup* setupB = listB.Find(options.dataset);
        if (!setupA && !setupB) {
            const QString missing = u"no dataset %1"_qs.arg(options.dataset);
            Add(DiffGroup::Setups, DiffKind::Trouble, options.dataset, missing, missing);
            return;
        }
        Dataset(setupA, setupB);
        return;
    }
    // Datasets of the first file come in its order, each paired with the second's of the same name
    // or with null; then the second's that the first lacks.
    for (int i = 0; i < listA.Count(); ++i)
        Dataset(listA.At(i), listB.Find(listA.At(i)->Name()));
    for (int i = 0; i < listB.Count(); ++i) {
        if (!listA.Find(listB.At(i)->Name()))
            Dataset(nullptr, listB.At(i));
    }
}

QString Collector::DisplayName(uint32_t id, bool removed) const
{
    // The newer file names the pin, or the older one for a pin it no longer has.
    QString name;
    // For a removed pin the second file is not asked first; when neither file names the pin the
    // last call is still made and its result returned.
    if (!removed && b.PinDisplayName(id, name))
        return name;
    if (a.PinDisplayName(id, name))
        return name;
    b.PinDisplayName(id, name);
    return name;
}

void Collector::Dataset(const CGSetup* setupA, const CGSetup* setupB)
{
    // Remembered so that every entry added below, and only those, gets the dataset's name at the
    // end.
    const size_t first = result.differences.size();
    if (!setupA || !setupB) {
        const CGSetup* only = setupA ? setupA : setupB;
        // A dataset on one side only is a single entry, such as "dataset of 1 entry" or "dataset
        // of 5 entries", not one entry per value.
        const QString entries = u"dataset of %1 %2"_qs.arg(only->Values().size())
                                    .arg(only->Values().size() == 1 ? u"entry"_qs : u"entries"_qs);
        Add(DiffGroup::Setups, setupA ? DiffKind::Removed : DiffKind::Added, only->Name(),
            setupA ? entries : QString(), setupB ? entries : QString());
    } else {
        // Both maps are ordered by key: one walk over the two.
        auto itA = setupA->Values().cbegin();
        auto itB = setupB->Values().cbegin();
        const auto endA = setupA->Values().cend();
        const auto endB = setupB->Values().cend();
        while (itA != endA || itB != endB) {
            // With keys 1 and 3 in the first and 2 and 3 in the second, 1 is Removed, 2 is Added
            // and 3 is compared.
            if (itB == endB || (itA != endA && itA->first < itB->first)) {
                Add(DiffGroup::Setups, DiffKind::Removed, KeyText(itA->first),
                    CGSetup::FormatValue(itA->second), {}, DisplayName(itA->first.id, true));
                result.differences.back().hasPin = true;
                result.differences.back().pinId = itA->first.id;
                result.differences.back().arrayIndex = itA->first.index;
                ++itA;
            } else if (itA == endA || itB->first < itA->first) {
                Add(DiffGroup::Setups, DiffKind::Added, KeyText(itB->first), {},
                    CGSetup::FormatValue(itB->second), DisplayName(itB->first.id, false));
                result.differences.back().hasPin = true;
                result.differences.back().pinId = itB->first.id;
                result.differences.back().arrayIndex = itB->first.index;
                ++itB;
            } else {
                // Values at the same key are compared with SameValue, so two NaN values count as
                // the same.
                const bool same = CAppComparison::SameValue(itA->second, itB->second);
                if (!same || options.withSame) {
                    Add(DiffGroup::Setups, same ? DiffKind::Same : DiffKind::Changed, KeyText(itA->first),
                        CGSetup::FormatValue(itA->second), CGSetup::FormatValue(itB->second),
                        DisplayName(itA->first.id, false));
                    result.differences.back().hasPin = true;
                    result.differences.back().pinId = itA->first.id;
                    result.differences.back().arrayIndex = itA->first.index;
                }
                ++itA;
                ++itB;
            }
        }
    }
    // The callers never pass two nulls, so one of the two names is always there.
    const QString name = setupA ? setupA->Name() : setupB->Name();
    for (size_t i = first; i < result.differences.size(); ++i)
        result.differences[i].dataset = name;
}

void Collector::System()
{
    if (Troubles(DiffGroup::System))
        return;
    CXmlTreeDiff::Compare(
        a.SystemElement(), b.SystemElement(), options.withSame,
        [this](DiffKind kind, const QString& path, const QString& before, const QString& after) {
            Add(DiffGroup::System, kind, path, before, after);
        });
}

void Collector::Pins()
{
    if (Troubles(DiffGroup::Pins))
        return;
    // An empty index stands for a file without a database, so all pins of the other file come out
    // as Added or Removed.
    static const CGDBPinIndex kNone;
    const CGDBPinIndex& indexA = a.Database() ? a.Database()->PinIndex() : kNone;
    const CGDBPinIndex& indexB = b.Database() ? b.Database()->PinIndex() : kNone;
    auto itA = indexA.cbegin();
    auto itB = indexB.cbegin();
    auto add = [this](DiffKind kind, uint32_t id, const QString& before, const QString& after,
                      const QString& name) {
        Add(DiffGroup::Pins, kind, QString::number(id), before, after, name);
        result.differences.back().hasPin = true;
        result.differences.back().pinId = id;
    };
    while (itA != indexA.cend() || itB != indexB.cend()) {
        if (itB == indexB.cend() || (itA != indexA.cend() && itA->first < itB->first)) {
            // A pin is named as its place, a dot and its name, both for the key text and as the
            // difference's name.
            const QString name = a.PinPlace(itA->second) + u'.' + itA->second->name;
            add(DiffKind::Removed, itA->first, name, {}, name);
            ++itA;
        } else if (itA == indexA.cend() || itB->first < itA->first) {
            const QString name = b.PinPlace(itB->second) + u'.' + itB->second->name;
            add(DiffKind::Added, itB->first, {}, name, name);
            ++itB;
        } else {
            const CGDBPin& pinA = *itA->second;
            const CGDBPin& pinB = *itB->second;
            const QString placeA = a.PinPlace(&pinA);
            const QString placeB = b.PinPlace(&pinB);
            const QString fieldsA = PinFields(pinA, pinB);
            // A pin counts as the same only when name, place and all fields that PinFields checks
            // match.
            if (pinA.name == pinB.name && placeA == placeB && fieldsA.isEmpty()) {
                if (options.withSame) {
                    const QString name = placeB + u'.' + pinB.name;
                    add(DiffKind::Same, itA->first, name, name, name);
                }
            } else {
                const QString nameA = placeA + u'.' + pinA.name;
                const QString nameB = placeB + u'.' + pinB.name;
                const QString fieldsB = PinFields(pinB, pinA);
                // For a pin whose alias changes from x to y, before reads "place.name (alias x)"
                // and after "place.name (alias y)"; the display name is the second file's.
                add(DiffKind::Changed, itA->first,
                    fieldsA.isEmpty() ? nameA : u"%1 (%2)"_qs.arg(nameA, fieldsA),
                    fieldsB.isEmpty() ? nameB : u"%1 (%2)"_qs.arg(nameB, fieldsB), nameB);
            }
            ++itA;
            ++itB;
        }
    }
}

} // namespace

bool CAppComparison::Result::Same() const
{
    // True for an empty list as well; any Trouble, Added, Removed or Changed entry makes it false.
    return std::all_of(differences.begin(), differences.end(),
                       [](const CAppDifference& d) { return d.kind == DiffKind::Same; });
}

int CAppComparison::Result::Count(DiffGroup group) const
{
    // Same entries that withSame adds are not counted, while Trouble entries are.
    return int(std::count_if(differences.begin(), differences.end(), [group](const CAppDifference& d) {
        return d.group == group && d.kind != DiffKind::Same;
    }));
}

bool CAppComparison::SameValue(double a, double b)
{
    // The == test also makes 0.0 and -0.0 the same value.
    return a == b || (std::isnan(a) && std::isnan(b));
}

CAppComparison::Result CAppComparison::Compare(const CAppReading& a, const CAppReading& b,
                                               const CCompareOptions& options)
{
    return Collector(a, b, options).Run();
}
