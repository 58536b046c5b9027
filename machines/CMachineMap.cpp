#include "machines/CMachineMap.h"

#include "base/CGXml.h"
#include "base/CGXmlNode.h"
#include "machines/CListIpAddresses.h"
#include "machines/CTextScanner.h"

#include <QSet>

#include <algorithm>

CMachineMap::~CMachineMap() = default;

CMachine* CMachineMap::Find(CIpAddress key) const
{
    const Entry* entry = byKey.value(key);
    return entry ? entry->record.get() : nullptr;
}

CMachine& CMachineMap::Set(CIpAddress key, std::unique_ptr<CMachine> record)
{
    Entry& entry = NewEntry(std::move(record));
    FileUnder(entry, key, Displace::Delete);
    return *entry.record;
}

CMachine& CMachineMap::Create(CIpAddress key, bool kept)
{
    return Set(key, std::make_unique<CMachine>(key, kept));
}

bool CMachineMap::RemoveAndDelete(CIpAddress key)
{
    Entry* entry = byKey.value(key);
    if (!entry)
        return false;
    DeleteEntry(*entry);
    return true;
}

std::unique_ptr<CMachine> CMachineMap::Take(CIpAddress key)
{
    Entry* entry = byKey.value(key);
    return entry ? Release(*entry) : nullptr;
}

void CMachineMap::Clear()
{
    while (!entries.empty())
        DeleteEntry(entries.front());
}

std::optional<CIpAddress> CMachineMap::KeyOf(const CMachine& record) const
{
    const Entry* entry = EntryOf(record);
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
            entry->record->kept = true;
            Reindex(*entry->record);
        } else {
            Create(key, true);
        }
    }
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
    const CGXmlNode* ifNode = reply.Find(u"IF");
    if (ifNode && !ifNode->GetText().isEmpty())
        replyPort = CTextScanner::LeadingInt(ifNode->GetText());
    const CGXmlNode* ipNode = reply.Find(QStringLiteral("IF%1 IP").arg(replyPort));
    if (!ipNode)
        return nullptr;
    CIpAddress replyAddress;
    replyAddress.FromText(ipNode->GetText()); // 0.0.0.0 when it does not read
    const CGXmlNode* macNode = root->FindChild(u"MAC");
    const QString replySystemId = macNode ? macNode->GetText().toString() : QString();

    // A kept record is the machine at its address; an unkept one is followed by system ID and port.
    Entry* entry = FirstKeptAt(replyAddress);
    if (entry) {
        entry->record->systemId = replySystemId;
    } else if ((entry = FirstWithSystemId(replySystemId, replyPort, true))) {
        if (!entry->keyed || entry->key != replyAddress) {
            FileUnder(*entry, replyAddress, Displace::Detach, replySystemId);
            entry->record->address = replyAddress;
        }
    } else {
        entry = &NewEntry(std::make_unique<CMachine>(replyAddress, false));
        FileUnder(*entry, replyAddress, Displace::Detach, replySystemId);
    }

    CMachine& record = *entry->record;
    record.ReadElement(*root);
    record.answerState = CMachine::AnswerAnswered;
    record.seenByBroadcast = true;
    if (root->FindChild(u"IDENTBUTTON"))
        record.identCountdown = CMachine::kIdentSeconds;
    Reindex(record);
    return &record;
}

CMachine* CMachineMap::RefreshFromReply(const CMachine& fresh)
{
    CMachine* record = FindBySystemId(fresh.systemId, fresh.port);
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
        if (!entry.record->kept || !entry.keyed)
            removed.push_back(&entry);
    }
    for (Entry* entry : removed)
        DeleteEntry(*entry);
}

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
    const bool unchanged = entry->indexedKept == record.kept && entry->indexedAddress == record.address &&
                           entry->indexedPort == record.port && entry->indexedSystemId == record.systemId;
    if (!unchanged) {
        Unindex(*entry);
        Index(*entry);
    }
    return true;
}

CMachineMap::Entry* CMachineMap::EntryOf(const CMachine& record) const
{
    const auto it = byRecord.constFind(&record);
    return it == byRecord.cend() ? nullptr : &*it.value();
}

CMachineMap::Entry& CMachineMap::NewEntry(std::unique_ptr<CMachine> record)
{
    Q_ASSERT(record && !byRecord.contains(record.get()));
    entries.push_back(Entry{});
    const auto it = std::prev(entries.end());
    it->record = std::move(record);
    it->order = nextOrder++;
    byRecord.insert(it->record.get(), it);
    Index(*it);
    return *it;
}

void CMachineMap::FileUnder(Entry& entry, CIpAddress key, Displace displace, const QString& systemId)
{
    if (entry.keyed) {
        byKey.remove(entry.key);
        entry.keyed = false;
    }
    if (Entry* other = byKey.value(key)) {
        // An unkept record of the same system ID is the same machine: it is replaced, not displaced.
        const bool sameMachine = !other->record->kept && other->record->systemId == systemId;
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
    entry.indexedKept = record.kept;
    entry.indexedAddress = record.address;
    entry.indexedSystemId = record.systemId;
    entry.indexedPort = record.port;
    if (record.kept)
        AddToBucket(keptByAddress[record.address], &entry);
    AddToBucket(bySystemId[SystemKey{record.systemId, record.port}], &entry);
}

void CMachineMap::Unindex(Entry& entry)
{
    if (entry.indexedKept) {
        const auto it = keptByAddress.find(entry.indexedAddress);
        if (it != keptByAddress.end()) {
            RemoveFromBucket(it.value(), &entry);
            if (it.value().empty())
                keptByAddress.erase(it);
        }
    }
    const auto it = bySystemId.find(SystemKey{entry.indexedSystemId, entry.indexedPort});
    if (it != bySystemId.end()) {
        RemoveFromBucket(it.value(), &entry);
        if (it.value().empty())
            bySystemId.erase(it);
    }
}

// Buckets stay sorted by order, so the first candidate that checks out is the first in iteration order.
void CMachineMap::AddToBucket(Bucket& bucket, Entry* entry)
{
    const auto at = std::upper_bound(bucket.begin(), bucket.end(), entry->order,
                                     [](uint64_t order, const Entry* other) { return order < other->order; });
    bucket.insert(at, entry);
}

void CMachineMap::RemoveFromBucket(Bucket& bucket, Entry* entry)
{
    const auto it = std::find(bucket.begin(), bucket.end(), entry);
    if (it != bucket.end())
        bucket.erase(it);
}

CMachineMap::Entry* CMachineMap::FirstKeptAt(CIpAddress address) const
{
    const auto it = keptByAddress.constFind(address);
    if (it == keptByAddress.cend())
        return nullptr;
    for (Entry* entry : it.value()) {
        if (entry->record->kept && entry->record->address == address)
            return entry;
    }
    return nullptr;
}

CMachineMap::Entry* CMachineMap::FirstWithSystemId(QStringView systemId, int port, bool unkeptOnly) const
{
    const auto it = bySystemId.constFind(SystemKey{systemId.toString(), port});
    if (it == bySystemId.cend())
        return nullptr;
    for (Entry* entry : it.value()) {
        const CMachine& record = *entry->record;
        if (record.port == port && record.systemId == systemId && !(unkeptOnly && record.kept))
            return entry;
    }
    return nullptr;
}
