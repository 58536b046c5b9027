/*
 * Owns its records through entries, each holding the record, its key when filed, a creation order
 * and the kept, address and system-hash values it was last indexed under. byRecord finds an entry
 * by record pointer, byKey by address key, and keptByAddress and bySystemHash lead to chains of
 * entries linked through fields of the entries themselves. ApplyReply and RefreshFromReply fold
 * discovery replies into the map, and Reindex brings the chains up to date after a caller changes
 * indexed fields. Every removal passes through Release, which calls removeHook while the record is
 * still fully filed.
 */
#include "machines/CMachineMap.h"

#include "base/CGXml.h"
#include "base/CGXmlNode.h"
#include "machines/CListIpAddresses.h"
#include "machines/CTextScanner.h"

#include <QSet>

#include <vector>

namespace {

// The element name "IF<port>" of the interface a reply came through, written into a buffer.
QStringView InterfaceName(char16_t (&buffer)[16], int port)
{
    // Writes "IF", a minus sign for a negative port, then the digits, gathered least significant
    // first and reversed: port 12 gives "IF12", port -3 gives "IF-3"; at most 13 units fill the
    // buffer.
    qsizetype length = 0;
    buffer[length++] = u'I';
    buffer[length++] = u'F';
    if (port < 0)
        buffer[length++] = u'-';
    char16_t digits[12];
    qsizetype count = 0;
    // Negating in unsigned keeps the smallest int from overflowing: it gives 2147483648.
    unsigned value = port < 0 ? 0u - unsigned(port) : unsigned(port);
    do {
        digits[count++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        buffer[length++] = digits[--count];
    return QStringView(buffer, length);
}

} // namespace

CMachineMap::~CMachineMap() = default;

CMachine* CMachineMap::Find(CIpAddress key) const
{
    const Entry* entry = byKey.value(key);
    return entry ? entry->record.get() : nullptr;
}

CMachine& CMachineMap::Set(CIpAddress key, std::unique_ptr<CMachine> record)
{
    // The new entry is indexed but not yet filed; filing it deletes any record already under the
    // key.
    Entry& entry = NewEntry(std::move(record));
    FileUnder(entry, key, Displace::Delete);
    return *entry.record;
}

CMachine& CMachineMap::Create(CIpAddress key, bool kept)
{
    return Set(key, std::make_unique<CMachine>(key, kept));
}

CMachine& CMachineMap::Create(CIpAddress key, bool kept, const CGXmlNode& element)
{
    return Set(key, std::make_unique<CMachine>(key, kept, element));
}

bool CMachineMap::RemoveAndDelete(CIpAddress key)
{
    Entry* entry = byKey.value(key);
    if (!entry)
        return false;
    DeleteEntry(*entry);
    return true;
}

// Hands ownership back to the caller; the record is no longer in any index, and nullptr means
// nothing is filed under the key.
std::unique_ptr<CMachine> CMachineMap::Take(CIpAddress key)
{
    Entry* entry = byKey.value(key);
    return entry ? Release(*entry) : nullptr;
}

void CMachineMap::Clear()
{
    // Each deletion erases the front entry, so the loop ends when all have passed through
    // removeHook.
    while (!entries.empty())
        DeleteEntry(entries.front());
}

std::optional<CIpAddress> CMachineMap::KeyOf(const CMachine& record) const
{
    const Entry* entry = EntryOf(record);
    // A record this map does not own, or one that was detached from its key, has no key.
    if (!entry || !entry->keyed)
        return std::nullopt;
    return entry->key;
}

CMachine* CMachineMap::FindBySystemId(QStringView systemId, int port) const
{
    const Entry* entry = FirstWithSystemId(systemId, port, false);
    return entry ? entry->record.get() : nullptr;
}

bool CMachineMap::MoveTo(CIpAddress key, CMachine& record)
{
    // Only a record this map owns can move; any other record under the new key is deleted, and
    // record.address itself is left unchanged.
    Entry* entry = EntryOf(record);
    if (!entry)
        return false;
    if (!entry->keyed || entry->key != key)
        FileUnder(*entry, key, Displace::Delete);
    return true;
}

void CMachineMap::SyncKept(const CListIpAddresses& keys)
{
    QSet<CIpAddress> listed;
    listed.reserve(keys.size());
    for (const CIpAddress key : keys) {
        listed.insert(key);
        if (Entry* entry = byKey.value(key)) {
            // kept is an indexed field, so the entry is reindexed at once.
            entry->record->kept = true;
            ReindexEntry(*entry);
        } else {
            Create(key, true);
        }
    }
    // Entries are collected first because deleting one while the loop stands on it would break the
    // loop. A kept record goes when it is detached or its key is not listed.
    std::vector<Entry*> removed;
    for (Entry& entry : entries) {
        if (entry.record->kept && !(entry.keyed && listed.contains(entry.key)))
            removed.push_back(&entry);
    }
    for (Entry* entry : removed)
        DeleteEntry(*entry);
}

CMachine* CMachineMap::ApplyReply(const CGXml& reply)
{
    const CGXmlNode* root = reply.GetRoot();
    if (!root)
        return nullptr;

    // The interface the machine answered on; a reply without IF answered on interface 1.
    int replyPort = 1;
    const CGXmlNode* ifNode = root->FindChild(u"IF");
    if (ifNode && !ifNode->GetText().isEmpty())
        replyPort = CTextScanner::LeadingInt(ifNode->GetText());
    // The path "IF<port> IP".
    char16_t nameBuffer[16];
    const CGXmlNode* interfaceNode = root->FindChild(InterfaceName(nameBuffer, replyPort));
    const CGXmlNode* ipNode = interfaceNode ? interfaceNode->FindChild(u"IP") : nullptr;
    if (!ipNode)
        return nullptr;
    CIpAddress replyAddress;
    replyAddress.FromText(ipNode->GetText()); // 0.0.0.0 when it does not read
    const CGXmlNode* macNode = root->FindChild(u"MAC");
    const QStringView replySystemId = macNode ? macNode->GetText() : QStringView();

    // A kept record is the machine at its address; an unkept one is followed by system ID and port.
    Entry* entry = FirstKeptAt(replyAddress);
    bool filled = false;
    if (entry) {
        // The kept record takes the reply's system ID, empty when MAC is missing; ReadElement
        // below refreshes the rest.
        entry->record->systemId = replySystemId.toString();
    } else if (replySystemId.isEmpty()) {
        // Without a system ID a machine is known by its address alone: the unkept record under the
        // address is the same machine when it has no system ID either.
        entry = byKey.value(replyAddress);
        if (entry && (entry->record->kept || !entry->record->systemId.isEmpty()))
            entry = nullptr;
        if (!entry) {
            // Filled by the constructor, so filled skips a second ReadElement. Detach leaves a
            // displaced occupant in the map without a key, unless it is an unkept record of the
            // same system ID.
            entry = &NewEntry(std::make_unique<CMachine>(replyAddress, false, *root));
            filled = true;
            FileUnder(*entry, replyAddress, Displace::Detach, replySystemId);
        }
    } else if ((entry = FirstWithSystemId(replySystemId, replyPort, true))) {
        // A machine found under another address is refiled under the one it answered from, and its
        // address follows.
        if (!entry->keyed || entry->key != replyAddress) {
            FileUnder(*entry, replyAddress, Displace::Detach, replySystemId);
            entry->record->address = replyAddress;
        }
    } else {
        entry = &NewEntry(std::make_unique<CMachine>(replyAddress, false, *root));
        filled = true;
        FileUnder(*entry, replyAddress, Displace::Detach, replySystemId);
    }

    CMachine& record = *entry->record;
    if (!filled)
        record.ReadElement(*root);
    record.answerState = CMachine::AnswerAnswered;
    record.seenByBroadcast = true;
    // An identifying machine is marked for kIdentSeconds, 59 seconds.
    if (root->FindChild(u"IDENTBUTTON"))
        record.identCountdown = CMachine::kIdentSeconds;
    // Address, system ID or port may have changed above or in ReadElement.
    ReindexEntry(*entry);
    return &record;
}

CMachine* CMachineMap::RefreshFromReply(const CMachine& fresh)
{
    // An empty system ID finds nothing here, so such a reply matches no record and yields nullptr.
    CMachine* record = FindBySystemId(fresh.systemId, fresh.port);
    // A machine added by its address has no system ID until it answers: the reply from that address is
    // its own.
    if (!record && !fresh.systemId.isEmpty()) {
        CMachine* added = Find(fresh.address);
        if (added && added->kept && added->systemId.isEmpty())
            record = added;
    }
    if (!record)
        return nullptr;
    *record = fresh;
    record->kept = true;
    Reindex(*record);
    return record;
}

void CMachineMap::RemoveUnkept()
{
    std::vector<Entry*> removed;
    for (Entry& entry : entries) {
        // Detached records go too, kept or not.
        if (!entry.record->kept || !entry.keyed)
            removed.push_back(&entry);
    }
    for (Entry* entry : removed)
        DeleteEntry(*entry);
}

// answerState and conflict are not indexed, so no reindexing is needed.
void CMachineMap::MarkWaiting()
{
    for (Entry& entry : entries) {
        entry.record->answerState = CMachine::AnswerWaiting;
        entry.record->conflict = false;
    }
}

bool CMachineMap::Reindex(const CMachine& record)
{
    Entry* entry = EntryOf(record);
    if (!entry)
        return false;
    ReindexEntry(*entry);
    return true;
}

void CMachineMap::ReindexEntry(Entry& entry)
{
    const CMachine& record = *entry.record;
    // Fields are compared with the values last indexed, not with the record's past; a change that
    // keeps the same hash stays in the same chain, which is right because lookups compare actual
    // values.
    if (entry.indexedKept != record.kept || entry.indexedAddress != record.address ||
        entry.indexedSystemHash != SystemHash(record.systemId, record.port)) {
        Unindex(entry);
        Index(entry);
    }
}

size_t CMachineMap::SystemHash(QStringView systemId, int port) const
{
    // Mixes the map's hashSeed with both system ID and port, so one system ID on two ports falls
    // in different chains unless their hashes collide.
    return qHashMulti(hashSeed, systemId, port);
}

CMachineMap::Entry* CMachineMap::EntryOf(const CMachine& record) const
{
    const auto it = byRecord.constFind(&record);
    // Found by pointer identity: a copy with equal fields is not found.
    return it == byRecord.cend() ? nullptr : &*it.value();
}

CMachineMap::Entry& CMachineMap::NewEntry(std::unique_ptr<CMachine> record)
{
    Q_ASSERT(record && !byRecord.contains(record.get()));
    // Entries are reached through stored iterators and pointers, so the code relies on each entry
    // keeping its place while others are added or erased. order grows with each entry, which keeps
    // chains in creation order.
    entries.push_back(Entry{});
    const auto it = std::prev(entries.end());
    it->record = std::move(record);
    it->order = nextOrder++;
    byRecord.insert(it->record.get(), it);
    Index(*it);
    return *it;
}

void CMachineMap::FileUnder(Entry& entry, CIpAddress key, Displace displace, QStringView systemId)
{
    // The entry is unfiled first, so when refiled under its own key it never finds itself as the
    // occupant.
    if (entry.keyed) {
        byKey.remove(entry.key);
        entry.keyed = false;
    }
    if (Entry* other = byKey.value(key)) {
        // An unkept record of the same system ID is the same machine: it is replaced, not displaced.
        const bool sameMachine =
            !systemId.isEmpty() && !other->record->kept && other->record->systemId == systemId;
        if (displace == Displace::Delete || sameMachine) {
            DeleteEntry(*other);
        } else {
            other->keyed = false;
            byKey.remove(key);
        }
    }
    entry.key = key;
    entry.keyed = true;
    byKey.insert(key, &entry);
}

void CMachineMap::DeleteEntry(Entry& entry)
{
    Release(entry);
}

std::unique_ptr<CMachine> CMachineMap::Release(Entry& entry)
{
    // The hook sees the record still keyed and indexed.
    if (removeHook)
        removeHook(*entry.record);
    if (entry.keyed)
        byKey.remove(entry.key);
    Unindex(entry);
    std::unique_ptr<CMachine> record = std::move(entry.record);
    const auto it = byRecord.take(record.get());
    entries.erase(it);
    return record;
}

void CMachineMap::Index(Entry& entry)
{
    const CMachine& record = *entry.record;
    // These values are kept so that Unindex leaves the same chains later, even after the record's
    // fields have changed. Every record enters a system-hash chain, an empty system ID included;
    // only kept records enter the address chains.
    entry.indexedKept = record.kept;
    entry.indexedAddress = record.address;
    entry.indexedSystemHash = SystemHash(record.systemId, record.port);
    if (entry.indexedKept)
        AddToChain(keptByAddress, entry.indexedAddress, &entry, &Entry::nextKeptAtAddress);
    AddToChain(bySystemHash, entry.indexedSystemHash, &entry, &Entry::nextWithSystemHash);
}

void CMachineMap::Unindex(Entry& entry)
{
    if (entry.indexedKept)
        RemoveFromChain(keptByAddress, entry.indexedAddress, &entry, &Entry::nextKeptAtAddress);
    RemoveFromChain(bySystemHash, entry.indexedSystemHash, &entry, &Entry::nextWithSystemHash);
}

// Chains stay in ascending order, so the first candidate that checks out is the first in iteration order.
template <typename Key>
void CMachineMap::AddToChain(QHash<Key, Entry*>& heads, Key key, Entry* entry, Link next)
{
    // heads[key] creates an empty head when the key is new. The walk stops before the first entry
    // with a larger order: orders 2, 7 and a new 5 give 2, 5, 7.
    Entry** link = &heads[key];
    while (*link && (*link)->order < entry->order)
        link = &((*link)->*next);
    entry->*next = *link;
    *link = entry;
}

template <typename Key>
void CMachineMap::RemoveFromChain(QHash<Key, Entry*>& heads, Key key, Entry* entry, Link next)
{
    // A missing head means the entry was never chained under this key.
    const auto head = heads.find(key);
    if (head == heads.end())
        return;
    Entry** link = &head.value();
    while (*link && *link != entry)
        link = &((*link)->*next);
    if (*link)
        *link = entry->*next;
    // The entry's link is cleared, and an emptied head is erased so that no null heads pile up.
    entry->*next = nullptr;
    if (!head.value())
        heads.erase(head);
}

CMachineMap::Entry* CMachineMap::FirstKeptAt(CIpAddress address) const
{
    for (Entry* entry = keptByAddress.value(address); entry; entry = entry->nextKeptAtAddress) {
        // Current fields are checked as well, so a record changed without Reindex is not returned
        // with stale values.
        if (entry->record->kept && entry->record->address == address)
            return entry;
    }
    return nullptr;
}

CMachineMap::Entry* CMachineMap::FirstWithSystemId(QStringView systemId, int port, bool unkeptOnly) const
{
    if (systemId.isEmpty())
        return nullptr; // an empty system ID identifies no machine
    for (Entry* entry = bySystemHash.value(SystemHash(systemId, port)); entry;
         entry = entry->nextWithSystemHash) {
        const CMachine& record = *entry->record;
        // A chain can hold other system IDs whose hashes collide, so both values are compared
        // exactly; unkeptOnly skips kept records.
        if (record.port == port && record.systemId == systemId && !(unkeptOnly && record.kept))
            return entry;
    }
    return nullptr;
}
