/*
 * Reads one application file into the pieces a comparison needs. Read opens the container, decodes
 * each section name once, then parses the INFO and setup documents and loads the block database
 * from the app section. ParseSection and ReadDatabase record each failure as a Problem of the
 * group it spoils and carry on. Once the block tree loads, IndexPlaces builds a dotted place per
 * block and a map from each pin to its block, which PinPlace and PinDisplayName read.
 */
#include "compare/CAppReading.h"

#include "apps/CGAppContainer.h"
#include "base/CGXmlNode.h"

#include <QCryptographicHash>
#include <thread>

namespace {

void HashText(QCryptographicHash& hash, QStringView text)
{
    // Hashes the raw UTF-16 code units, two bytes per QChar, with no conversion, so the digest
    // follows the exact characters.
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(text.data()), text.size() * 2));
}

} // namespace

void CAppReading::AddProblem(DiffGroup group, const QString& key, const QString& message)
{
    problems.push_back({group, key, message});
}

bool CAppReading::Spoilt(DiffGroup group) const
{
    return std::any_of(problems.begin(), problems.end(), [group](const auto& p) { return p.group == group; });
}

const CAppReading::Section* CAppReading::FindSection(QStringView name) const
{
    for (const Section& section : sections) {
        if (section.name == name)
            return &section;
    }
    return nullptr;
}

bool CAppReading::Read(const QString& filePath, const std::atomic<bool>* stop)
{
    path = filePath;
    CGAppContainer container(keys);
    container.SetStopFlag(stop);
    opened = container.Open(filePath);
    if (!opened) {
        openError = container.OpenError();
        return false;
    }
    // The id section's text becomes the pass phrase before the loop below reads the other
    // sections, so this step must come first.
    if (const std::optional<QString> id = container.GetSectionText(u"id"))
        container.SetPassPhrase(*id);
    for (const auto& section : container.Sections()) {
        if (FindSection(section->Name()))
            continue; // only the first of a name is ever read
        Section read;
        read.name = section->Name();
        if (const std::optional<QString> text = container.GetSectionText(read.name)) {
            read.decoded = true;
            read.text = *text;
        }
        sections.push_back(std::move(read));
    }
    // After a stop, the sections are kept but nothing is parsed, and the read still returns true
    // as opened.
    if (stop && stop->load())
        return true;

    info = ParseSection(DiffGroup::Info, u"info", u"INFO");
    setupDocument = ParseSection(DiffGroup::Setups, u"setup", u"SETUPS");
    if (setupDocument)
        setups.Load(setupDocument->GetRoot());
    // SYSTEM lives in the setup document, so a failed setup section also spoils that group.
    // ParseSection has already recorded it under Setups.
    if (const Section* setup = FindSection(u"setup"); setup && !setup->decoded)
        AddProblem(DiffGroup::System, setup->name, u"does not decode"_qs);
    else if (setup && !setupDocument)
        AddProblem(DiffGroup::System, setup->name, u"does not read"_qs);
    ReadDatabase();
    return true;
}

void CAppReading::ReadPair(CAppReading& a, const QString& pathA, CAppReading& b, const QString& pathB,
                           const std::atomic<bool>* stop)
{
    // The thread captures b and pathB by reference; join below waits for it before returning,
    // which keeps those references valid.
    std::thread second([&b, &pathB, stop] { b.Read(pathB, stop); });
    a.Read(pathA, stop);
    second.join();
}

std::unique_ptr<CGXml> CAppReading::ParseSection(DiffGroup group, QStringView name, QStringView root)
{
    const Section* section = FindSection(name);
    if (!section)
        return nullptr;
    if (!section->decoded) {
        AddProblem(group, section->name, u"does not decode"_qs);
        return nullptr;
    }
    auto document = std::make_unique<CGXml>();
    QString error;
    // Any result other than XmlOk discards the document and records the parser's trimmed message.
    if (document->ParseText(name, section->text, error, 256, root) != XmlOk) {
        AddProblem(group, section->name, u"does not read: %1"_qs.arg(error.trimmed()));
        return nullptr;
    }
    return document;
}

void CAppReading::ReadDatabase()
{
    const Section* app = FindSection(u"app");
    if (!app)
        return;
    if (!app->decoded) {
        AddProblem(DiffGroup::Pins, app->name, u"does not decode"_qs);
        return;
    }
    // The database is kept even when later steps fail; Database() hides it until databaseLoaded is
    // set.
    database = std::make_unique<CGDB>();
    QString error;
    if (!database->LoadApp(u"app", app->text, &error)) {
        AddProblem(DiffGroup::Pins, app->name, u"does not read: %1"_qs.arg(error.trimmed()));
        return;
    }
    // What lies beside the block tree and the version (program, menus) is seen only through this digest.
    QCryptographicHash hash(QCryptographicHash::Md5);
    const CGXmlNode* tree = database->GetRoot()->FindChild(u"CONTAINER");
    const CGXmlNode* version = database->GetRoot()->FindChild(u"VERSION");
    if (version)
        appVersion = version->GetText().toString();
    // Walks every top-level child except CONTAINER and VERSION depth first, in pre-order. Roots
    // are pushed and then reversed so the first pops first, and each node's children are reversed
    // above the mark at, so siblings are hashed in document order.
    std::vector<const CGXmlNode*> stack;
    for (const CGXmlNode* child = database->GetRoot()->GetFirstChild(); child; child = child->GetNext()) {
        if (child != tree && child != version)
            stack.push_back(child);
    }
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        const CGXmlNode* node = stack.back();
        stack.pop_back();
        HashText(hash, node->GetName());
        // Separators after the name and after the text keep the boundaries apart, so a node "ab"
        // with text "c" does not hash like "a" with text "bc".
        hash.addData(QByteArrayView("\0<", 2));
        HashText(hash, node->GetText());
        hash.addData(QByteArrayView("\0>", 2));
        const size_t at = stack.size();
        for (const CGXmlNode* child = node->GetFirstChild(); child; child = child->GetNext())
            stack.push_back(child);
        std::reverse(stack.begin() + qsizetype(at), stack.end());
    }
    appRestDigest = hash.result();

    // The digest is already set here, so an app without a block tree still has one.
    if (!tree)
        return; // an app without a block tree has no pins
    if (!database->LoadTree(&error)) {
        AddProblem(DiffGroup::Pins, app->name, u"its block tree does not load: %1"_qs.arg(error.trimmed()));
        return;
    }
    databaseLoaded = true;
    IndexPlaces();
}

void CAppReading::IndexPlaces()
{
    // Depth first with a stack of its own, as the tree's walks are.
    const CGDBContainer& root = database->Root();
    auto addPins = [this](const CGDBBlock& block, int index) {
        for (const auto* list : {&block.inputs, &block.outputs}) {
            for (const auto& pin : *list)
                blockOfPin.emplace(pin.get(), index);
        }
    };
    blockPlaces.push_back(u"Main"_qs);
    addPins(root, 0);
    // Each stack entry carries its container's index, so a child's place is its parent's place
    // plus its own name: Main, then Main.Line1, then Main.Line1.Motor. Code blocks get a place but
    // are not walked further.
    std::vector<std::pair<const CGDBContainer*, int>> stack{{&root, 0}};
    while (!stack.empty()) {
        const auto [container, index] = stack.back();
        stack.pop_back();
        // Copied rather than referenced, because push_back below may reallocate blockPlaces.
        const QString place = blockPlaces[size_t(index)];
        for (const auto& code : container->codeBlocks) {
            blockPlaces.push_back(place + u'.' + code->name);
            addPins(*code, int(blockPlaces.size() - 1));
        }
        for (const auto& child : container->containers) {
            blockPlaces.push_back(place + u'.' + child->name);
            addPins(*child, int(blockPlaces.size() - 1));
            stack.emplace_back(child.get(), int(blockPlaces.size() - 1));
        }
    }
}

QString CAppReading::PinPlace(const CGDBPin* pin) const
{
    const auto found = blockOfPin.find(pin);
    return found == blockOfPin.end() ? QString() : blockPlaces[size_t(found->second)];
}

bool CAppReading::PinDisplayName(uint32_t pinId, QString& out) const
{
    // Without a loaded tree there is no place index, so no name is given.
    if (!databaseLoaded)
        return false;
    const auto pin = database->PinIndex().find(pinId);
    if (pin == database->PinIndex().end())
        return false;
    out = PinPlace(pin->second) + u'.' + pin->second->name;
    return true;
}

const CGXmlNode* CAppReading::InfoRoot() const
{
    return info ? info->GetRoot() : nullptr;
}

const CGXmlNode* CAppReading::SystemElement() const
{
    return setupDocument ? setupDocument->GetRoot()->FindChild(u"SYSTEM") : nullptr;
}
