#pragma once

#include "machines/CIpAddress.h"
#include "machines/CMachine.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <optional>

class CGXml;
class CGXmlNode;
class CListIpAddresses;

// Maps addresses to the machine records it owns. Lookup by address is O(1); iteration runs in the
// order the records were first stored, so files come out in a stable order.
//
// Displaced records. When ApplyReply files a reply under an address that holds a record of another
// machine (two machines answering with one address), the earlier record is not deleted: it is
// displaced. It stays owned by the map, has no key (Find does not return it), is still found by
// FindBySystemId and by the next reply of its machine (which files it under a key again), and is
// deleted by RemoveUnkept, Clear or the map's end. So both rows stay valid and the list can show the
// address conflict. An unkept record with the reply's own system ID is the same machine (a reply
// without IF finds no record by system ID and port): that one is replaced and deleted.
//
// Removal hook. Before a record leaves the map (RemoveAndDelete, Take, MoveTo or Set replacing it,
// SyncKept, RemoveUnkept, Clear, ApplyReply replacing the same machine's record) the hook is called
// with it, so a view can drop its row while the record is still alive. The destructor does not call
// the hook. The hook must not change the map.
//
// Indexes. Kept records are indexed by their `address` field, all records by `systemId` and `port`,
// so that ApplyReply and FindBySystemId cost O(1) per call. The map keeps them right for its own
// changes; code that changes kept, address, systemId or port of a record in the map calls
// Reindex(record) afterwards. Lookups check every candidate's live fields, so a stale index can make
// a lookup miss a record but never return one that does not match.
class CMachineMap
{
public:
    using RemoveHook = std::function<void(CMachine&)>;

    struct Item
    {
        CIpAddress key;
        CMachine* record;
    };

private:
    struct Entry
    {
        std::unique_ptr<CMachine> record;
        uint64_t order = 0;
        CIpAddress key;
        bool keyed = false;
        // What the indexes currently file the record under, and its links in their chains (each chain
        // in ascending order).
        bool indexedKept = false;
        CIpAddress indexedAddress;
        size_t indexedSystemHash = 0;
        Entry* nextKeptAtAddress = nullptr;
        Entry* nextWithSystemHash = nullptr;
    };
    using EntryList = std::list<Entry>;

public:
    // Iterates the keyed records (not the displaced ones) in order.
    class ConstIterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Item;

        Item operator*() const { return {it->key, it->record.get()}; }
        ConstIterator& operator++()
        {
            ++it;
            SkipDisplaced();
            return *this;
        }
        bool operator==(const ConstIterator& other) const { return it == other.it; }

    private:
        friend class CMachineMap;
        ConstIterator(EntryList::const_iterator it, EntryList::const_iterator end) : it(it), end(end)
        {
            SkipDisplaced();
        }
        void SkipDisplaced()
        {
            while (it != end && !it->keyed)
                ++it;
        }
        EntryList::const_iterator it;
        EntryList::const_iterator end;
    };

    CMachineMap() = default;
    ~CMachineMap();
    CMachineMap(const CMachineMap&) = delete;
    CMachineMap& operator=(const CMachineMap&) = delete;

    void SetRemoveHook(RemoveHook hook) { removeHook = std::move(hook); }

    CMachine* Find(CIpAddress key) const;
    bool Contains(CIpAddress key) const { return byKey.contains(key); }
    // Number of keys (displaced records are not counted).
    qsizetype Count() const { return byKey.size(); }
    bool IsEmpty() const { return byKey.isEmpty(); }
    qsizetype DisplacedCount() const { return qsizetype(entries.size()) - byKey.size(); }

    // Stores the record under the key; a different record stored there is removed and deleted.
    CMachine& Set(CIpAddress key, std::unique_ptr<CMachine> record);
    // Set with a new record (address = key).
    CMachine& Create(CIpAddress key, bool kept);
    // Set with a new record (address = key) filled from a machine element and indexed as filled.
    CMachine& Create(CIpAddress key, bool kept, const CGXmlNode& element);
    // Removes the key and deletes its record; false when the key is not in the map.
    bool RemoveAndDelete(CIpAddress key);
    // Removes the key and hands its record to the caller (for moving it into another map).
    std::unique_ptr<CMachine> Take(CIpAddress key);
    // Removes and deletes every record.
    void Clear();

    bool Owns(const CMachine& record) const { return byRecord.contains(&record); }
    // The key a record is stored under; none for a displaced record or one the map does not own.
    std::optional<CIpAddress> KeyOf(const CMachine& record) const;

    ConstIterator begin() const { return ConstIterator(entries.cbegin(), entries.cend()); }
    ConstIterator end() const { return ConstIterator(entries.cend(), entries.cend()); }
    // Calls f(CMachine&) for every record the map owns, displaced ones included, in order.
    template <typename F> void ForEachRecord(F&& f) const
    {
        for (const Entry& entry : entries)
            f(*entry.record);
    }

    // The first record, in order, whose systemId equals the text exactly and whose port is `port`; none
    // for an empty system ID, which identifies no machine (a record that never answered has one).
    CMachine* FindBySystemId(QStringView systemId, int port) const;

    // Files a record this map owns under the key: nothing when it is stored there already; otherwise
    // its old key is dropped and a different record under the key is removed and deleted. The
    // record's `address` is not changed. False when the map does not own the record.
    bool MoveTo(CIpAddress key, CMachine& record);
    // Takes a record from outside (a copy, or one taken from another map) and files it under the key.
    CMachine& MoveTo(CIpAddress key, std::unique_ptr<CMachine> record) { return Set(key, std::move(record)); }

    // Makes the kept records those under the listed keys: a record under a listed key becomes kept,
    // a listed key without a record gets a new kept record, and every other kept record is removed
    // and deleted. Unkept records are left alone.
    void SyncKept(const CListIpAddresses& keys);

    // Merges one parsed discovery reply (root TOVI) and returns the record it updated or created;
    // none when the reply has no IP for the interface it answered on. A kept record is matched by its
    // address, an unkept one by system ID and port (and moved to the reply's address), else a new
    // unkept record is made; the first match in order wins. A reply without a system ID matches only
    // an unkept record under its own address that has no system ID either.
    CMachine* ApplyReply(const CGXml& reply);

    // Copies a fresh record from another list over the record with its system ID and port (else over a
    // kept record under the fresh record's address that has no system ID yet: one added by its address),
    // keeps it kept and returns it; none when there is no such record or the system ID is empty. The key
    // stays as it is.
    CMachine* RefreshFromReply(const CMachine& fresh);

    // Removes and deletes every unkept or displaced record (the local list's refresh).
    void RemoveUnkept();
    // Every record: answerState waiting, conflict cleared.
    void MarkWaiting();

    // Files the record again under its current kept, address, systemId and port; false when the map
    // does not own it.
    bool Reindex(const CMachine& record);

private:
    enum class Displace
    {
        Delete,
        Detach
    };
    using Link = Entry* Entry::*;

    size_t SystemHash(QStringView systemId, int port) const;
    Entry* EntryOf(const CMachine& record) const;
    Entry& NewEntry(std::unique_ptr<CMachine> record);
    // Files the entry under the key. The record there before is deleted (Delete), or displaced
    // (Detach) unless it is an unkept record of the given system ID, which is deleted.
    void FileUnder(Entry& entry, CIpAddress key, Displace displace, QStringView systemId = {});
    void DeleteEntry(Entry& entry);
    std::unique_ptr<CMachine> Release(Entry& entry);
    void ReindexEntry(Entry& entry);
    void Index(Entry& entry);
    void Unindex(Entry& entry);
    template <typename Key>
    static void AddToChain(QHash<Key, Entry*>& heads, Key key, Entry* entry, Link next);
    template <typename Key>
    static void RemoveFromChain(QHash<Key, Entry*>& heads, Key key, Entry* entry, Link next);
    Entry* FirstKeptAt(CIpAddress address) const;
    Entry* FirstWithSystemId(QStringView systemId, int port, bool unkeptOnly) const;

    EntryList entries;
    uint64_t nextOrder = 0;
    QHash<CIpAddress, Entry*> byKey;
    QHash<const CMachine*, EntryList::iterator> byRecord;
    QHash<CIpAddress, Entry*> keptByAddress; // kept records by their address field
    QHash<size_t, Entry*> bySystemHash;      // all records by a hash of systemId and port
    RemoveHook removeHook;
    // Seeded per map (system IDs come from the network and must not be able to pile up in one chain),
    // and fixed for the map's life so that filed hashes stay valid.
    const size_t hashSeed = QHashSeed::globalSeed();
};
