/*
 * Builds the file sent to one machine by copying each section of the new application container
 * into a new container, in order, and rebuilding only the "setup" section. Each build first resets
 * its per-build state. When the machine's current application is given, it then reads that
 * application's first setup and matches it against the chosen dataset. That match decides whether
 * values are carried over and whether the pins report runs. The plain "id" section supplies the
 * pass phrase that packs every later section, and the "app" text is kept as the loop passes it, so
 * the new block tree is read only when RebuildSetup calls ReportPins.
 */
#include "apps/CInstallFileBuilder.h"

#include "apps/AppsLog.h"
#include "apps/CGAppContainer.h"
#include "apps/CGDB.h"
#include "apps/CGDBPinNames.h"
#include "base/CGTextStore.h"
#include "base/CGXml.h"
#include "base/CGXmlNode.h"
#include "base/CGXmlWriter.h"
#include "base/TextCodec.h"

#include <QDir>

namespace {

// Passed with every parse, next to the string that receives the parse message.
constexpr int kErrorSize = 1024;

// Stores the text only when a destination is given, logs it either way, and returns false so
// callers can write a failure as a single return statement.
bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    qCDebug(lcApps) << "install file not built:" << text;
    return false;
}

} // namespace

CInstallFileBuilder::CInstallFileBuilder(const CAppKeys& keys) : keys(keys) {}

CInstallFileBuilder::~CInstallFileBuilder() = default;

// Walks the child list of parent, which also holds attribute nodes, so those are skipped by type.
// A null parent yields null without reading anything.
const CGXmlNode* CInstallFileBuilder::FirstElement(const CGXmlNode* parent, QStringView name)
{
    for (const CGXmlNode* child = parent ? parent->GetFirstChild() : nullptr; child;
         child = child->GetNext()) {
        if (!child->IsAttribute() && child->GetName() == name)
            return child;
    }
    return nullptr;
}

// Sets machineSetup only when the machine's first setup carries the chosen dataset's name.
// Otherwise it leaves noValuesReason saying why, and RebuildSetup reports that reason. If the
// container cannot be opened, nothing else is read.
void CInstallFileBuilder::ReadCurrentApp(const QString& path)
{
    CGAppContainer current(keys);
    if (!current.Open(path)) {
        noValuesReason =
            QStringLiteral("the machine's application could not be read (%1).").arg(current.OpenError());
        return;
    }
    // Packed sections can only be read once the pass phrase from the plain "id" is set. It is cut
    // to kMaxPassPhrase, the same length BuildInstallFile uses when writing.
    if (const std::optional<QString> id = current.GetSectionText(u"id"))
        current.SetPassPhrase(id->left(CGAppContainer::kMaxPassPhrase));

    CGXml setups;
    QString parseError;
    const std::optional<QString> setupText = current.GetSectionText(u"setup");
    const CGXmlNode* first = nullptr;
    if (setupText && setups.ParseText(u"SETUPS", *setupText, parseError, kErrorSize, u"SETUPS") == XmlOk)
        first = FirstElement(setups.GetRoot(), u"SETUP");
    // Only the first SETUP element is loaded, so At(0) is that setup. For example, if the machine
    // runs "Summer" and "Winter" is chosen, the reason names both and no values carry over.
    if (first && machineSetups.LoadOne(first) == 1) {
        machineSetup = machineSetups.Find(datasetName);
        if (!machineSetup)
            noValuesReason = QStringLiteral("the machine's setup is \"%1\", not the chosen dataset \"%2\".")
                                 .arg(machineSetups.At(0)->Name(), datasetName);
    } else {
        noValuesReason = QStringLiteral("the machine's application has no setup.");
    }

    // The old block tree serves the pins report alone, which needs the machine's values. Without it
    // every new entry counts as added; the values are still carried.
    if (!machineSetup)
        return;
    if (const std::optional<QString> appText = current.GetSectionText(u"app")) {
        QString treeError;
        // The old tree only supplies pin names and dimensions to ReportPins. A tree that does not
        // read is reported but is not fatal, because DisplayName then falls back to "Pin
        // id[index]".
        if (oldDatabase->LoadApp(u"existing", *appText) && !oldDatabase->LoadTree(&treeError))
            ReportTreeError(QStringLiteral("the machine's application"), treeError);
    }
}

// The flag is set before any reading, so the tree is attempted at most once per build, even when
// no "app" text is found.
void CInstallFileBuilder::LoadNewDatabase()
{
    if (newDatabaseLoaded)
        return;
    newDatabaseLoaded = true;
    std::optional<QString> text = newAppText;
    if (!text) {
        // The "setup" section came first: the tree is read from the file ahead of the loop.
        CGAppContainer ahead(keys);
        // A separate container reads the file from the start and needs its own pass phrase taken
        // from "id".
        if (ahead.Open(newAppPath)) {
            if (const std::optional<QString> id = ahead.GetSectionText(u"id"))
                ahead.SetPassPhrase(id->left(CGAppContainer::kMaxPassPhrase));
            text = ahead.GetSectionText(u"app");
        }
    }
    QString treeError;
    if (text && newDatabase->LoadApp(u"app", *text) && !newDatabase->LoadTree(&treeError))
        ReportTreeError(QStringLiteral("the new application"), treeError);
}

void CInstallFileBuilder::ReportTreeError(const QString& whose, const QString& error)
{
    qCDebug(lcApps) << "no block tree in" << whose << error;
    report.AppendReport(
        QStringLiteral("The block tree of %1 does not read (%2): its pins are named by number.")
            .arg(whose, error),
        1);
}

// Resets every per-build member first, because CInstallJob reuses one builder for each machine it
// serves and no machine's setup or trees may leak into the next.
bool CInstallFileBuilder::BuildInstallFile(const QString& outputPath, const QString& appPath,
                                           const QString& currentAppPath, QString* error)
{
    machineSetups.Clear();
    machineSetup = nullptr;
    noValuesReason.clear();
    oldDatabase = std::make_unique<CGDB>();
    newDatabase = std::make_unique<CGDB>();
    newDatabaseLoaded = false;
    newAppText.reset();
    // Separates "no current application" (nothing is reported) from "given but unusable"
    // (noValuesReason is reported).
    currentGiven = !currentAppPath.isEmpty();
    if (currentGiven)
        ReadCurrentApp(currentAppPath);

    CGAppContainer input(keys);
    if (!input.Open(appPath))
        return Fail(
            error,
            QStringLiteral("Can't open %1: %2").arg(QDir::toNativeSeparators(appPath), input.OpenError()));

    newAppPath = appPath;
    newAppText.reset();

    CGAppContainer output(keys);
    if (!output.Create(outputPath))
        return Fail(error,
                    QStringLiteral("Can't write local file %1").arg(QDir::toNativeSeparators(outputPath)));

    QString identifier;
    bool written = true;
    // Indexed: the section list is stable while texts are read.
    for (size_t i = 0; i < input.Sections().size() && written; ++i) {
        const QString name = input.Sections()[i]->Name();
        const std::optional<QString> text = input.GetSectionText(name);
        if (!text) {
            output.Close();
            return Fail(error, QStringLiteral("The section \"%1\" of the app cannot be read").arg(name));
        }
        // Without an identifier no key can be derived: such sections travel plain.
        const auto writePacked = [&](const QByteArray& bytes, bool compress) {
            return identifier.isEmpty() ? output.WritePlainSection(name, bytes)
                                        : output.WritePackedSection(name, bytes, identifier, compress);
        };
        // Sections that come before "id" go out plain through writePacked. The input gets the same
        // pass phrase so its later packed sections can be read.
        if (name == u"id") {
            identifier = text->left(CGAppContainer::kMaxPassPhrase);
            input.SetPassPhrase(identifier);
            written = output.WritePlainSection(name, ToUtf8(*text));
        } else if (name == u"app") {
            // Parsed only when the pins report needs its tree.
            newAppText = text;
            written = writePacked(ToUtf8(*text), compressApp);
        } else if (name == u"setup") {
            // RebuildSetup relies on the machineSetup read earlier in this build and may run the
            // pins report.
            written = writePacked(ToUtf8(RebuildSetup(*text)), true);
        } else {
            written = writePacked(ToUtf8(*text), true);
        }
    }
    // Close runs even after a failed write, and both outcomes are checked, so an incomplete file
    // always reports failure.
    if (!output.Close() || !written)
        return Fail(error,
                    QStringLiteral("Can't write local file %1").arg(QDir::toNativeSeparators(outputPath)));
    return true;
}

// Can be called on its own, so it creates the databases when no build has made them. The result is
// a SETUPS root with at most one SETUP and the first SYSTEM element copied unchanged. If parsing
// fails, SETUPS is empty.
QString CInstallFileBuilder::RebuildSetup(const QString& setupText)
{
    if (!oldDatabase)
        oldDatabase = std::make_unique<CGDB>();
    if (!newDatabase)
        newDatabase = std::make_unique<CGDB>();

    CGTextStore store;
    CGXmlWriter writer(store, true);
    writer.StartElement(u"SETUPS");
    writer.EndStartTag(false);

    CGXml document;
    QString parseError;
    const bool parsed = document.ParseText(u"SETUPS", setupText, parseError, kErrorSize, u"SETUPS") == XmlOk;
    // Of the app's first 16 setups of distinct names only the first and the chosen one are sent, so
    // only those two are read.
    std::unique_ptr<CGSetup> newSetup;
    std::unique_ptr<CGSetup> chosen;
    QStringList names;
    // Repeated names are skipped, so the first of a name wins. For example, with setups A, B, A, C
    // and dataset "C", the names are A, B, C; A becomes newSetup and C becomes chosen. With
    // dataset "A", only A is loaded and chosen stays empty.
    for (const CGXmlNode* child = parsed ? document.GetRoot()->GetFirstChild() : nullptr;
         child && names.size() < CGSetupList::kMaxSetups; child = child->GetNext()) {
        if (child->IsAttribute() || child->GetName() != u"SETUP")
            continue;
        const QString name = CGSetup::NameOf(child);
        if (names.contains(name))
            continue;
        names << name;
        if (names.size() > 1 && name != datasetName)
            continue;
        auto setup = std::make_unique<CGSetup>(name);
        setup->LoadEntries(child);
        (newSetup ? chosen : newSetup) = std::move(setup);
    }
    // The chosen setup is laid over the first and gives it its name, then the machine's values are
    // laid over both, so the machine's values win.
    if (newSetup) {
        if (chosen) {
            newSetup->MergeFrom(*chosen);
            newSetup->SetName(chosen->Name());
        }
        // The pins are reported before the machine's values are merged, so "added" compares only
        // the app's own entries.
        if (machineSetup) {
            ReportPins(*newSetup);
            newSetup->MergeFrom(*machineSetup);
        } else if (currentGiven) {
            report.AppendReport(QStringLiteral("No values carried over: ") + noValuesReason, 1);
        }
        writer.StartElement(u"SETUP");
        writer.EndStartTag(false);
        newSetup->Write(writer);
        writer.EndElement();
    }
    // SYSTEM is copied even when no SETUP was found.
    if (parsed) {
        if (const CGXmlNode* system = FirstElement(document.GetRoot(), u"SYSTEM"))
            system->Write(writer);
    }
    writer.EndAll();
    writer.Compact(u"SETUPS");
    return store.GetText();
}

// For example, unnamed id 12 at index 3 gives "Pin 12[3]". A named pin shows its index when the
// index is above zero or the pin's dim exceeds 1, so a scalar at index 0 shows just its name.
QString CInstallFileBuilder::DisplayName(const CGDB& database, const CGDBPinNames& names, CGSetupKey key)
{
    QString name;
    if (!names.PinDisplayName(key.id, name))
        return QStringLiteral("Pin %1[%2]").arg(key.id).arg(key.index);
    // The entries of an array pin are told apart by their index.
    const auto it = database.PinIndex().find(key.id);
    const bool array = key.index > 0 || (it != database.PinIndex().end() && it->second->dim > 1);
    return array ? QStringLiteral("%1[%2]").arg(name).arg(key.index) : name;
}

// With dim 4, indices 0 to 3 have pins and index 4 does not. Removed entries come from the
// machine's values and are named from the old tree. Added entries come from the new setup and are
// named from the new tree. Each heading appears only before its first entry.
void CInstallFileBuilder::ReportPins(const CGSetup& newSetup)
{
    // An entry has a pin when the app has a pin of its identifier whose dimension takes its index.
    const auto hasPin = [](const CGDB& database, CGSetupKey key) {
        const auto it = database.PinIndex().find(key.id);
        return it != database.PinIndex().end() && key.index < it->second->dim;
    };
    // The pins of the setup are checked against the new app's tree, even when the file holds the
    // "setup" section before the "app" section.
    LoadNewDatabase();
    const CGDBPinNames oldNames(*oldDatabase);
    const CGDBPinNames newNames(*newDatabase);
    bool first = true;
    for (const auto& [key, value] : machineSetup->Values()) {
        if (hasPin(*newDatabase, key))
            continue;
        if (std::exchange(first, false))
            report.AppendReport(u"Pins Removed:", 1);
        report.AppendReport(DisplayName(*oldDatabase, oldNames, key), 1);
    }
    first = true;
    for (const auto& [key, value] : newSetup.Values()) {
        if (hasPin(*oldDatabase, key))
            continue;
        if (std::exchange(first, false))
            report.AppendReport(u"Pins Added:", 1);
        report.AppendReport(DisplayName(*newDatabase, newNames, key), 1);
    }
}
