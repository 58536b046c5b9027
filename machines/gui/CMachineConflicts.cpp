/*
 * Keeps the address conflict mark of every row up to date without comparing all pairs of rows.
 * Each shown record gets an Entry. When the record has an address, the Entry files it into a Group
 * keyed by address, side and system ID, and counts it in that address's Bucket. Join and Leave
 * keep the groups, buckets and counts in step and mark the touched addresses dirty, while RowShown
 * also queues the record in pending. Resolve then recomputes the mark of each group on a dirty
 * address and of each queued row, and rewrites only the rows whose flag changed.
 */
#include "machines/gui/CMachineConflicts.h"

#include "machines/CIpAddress.h"
#include "machines/CMachine.h"

#include <algorithm>

std::optional<uint32_t> CMachineConflicts::ConflictAddress(const CMachine& record)
{
    const QString text = record.PortAddressText();
    if (text.isEmpty())
        return std::nullopt;
    CIpAddress address; // a text that does not read counts as 0.0.0.0
    address.FromText(text);
    return address.Value();
}

void CMachineConflicts::RowShown(Side side, CMachine& record)
{
    const std::optional<uint32_t> address = ConflictAddress(record);
    auto it = entries.find(&record);
    if (it == entries.end()) {
        it = entries.insert(&record, Entry{});
        ++rowCount[side];
    } else {
        // The row keeps its place in its group only when its side, address and system ID all match
        // what was filed.
        const bool unchanged = it->side == side && it->keyed == address.has_value() &&
                               (!address || it->address == *address) && it->systemId == record.systemId;
        if (unchanged && resolving)
            return; // rewritten by Resolve itself
        // Anything changed leaves the old group, moves the row count to the new side and clears
        // keyed, so the filing step below files the entry again with its new values.
        if (!unchanged) {
            if (it->keyed)
                Leave(record, *it);
            --rowCount[it->side];
            ++rowCount[side];
            it->keyed = false;
        }
    }
    Entry& entry = *it;
    if (!entry.keyed) {
        entry.side = side;
        entry.keyed = address.has_value();
        entry.address = address.value_or(0);
        entry.systemId = record.systemId;
        if (entry.keyed)
            Join(record, entry);
    }
    // While the pending flag is set, a record is queued once; a record removed and shown again
    // gets a fresh entry and can then sit in the vector twice.
    if (!entry.pending) {
        entry.pending = true;
        pending.push_back(&record);
        // Rows that went before a Resolve leave their records behind; a list that never resolves (the
        // user list) would gather them without end.
        if (pending.size() > 2 * size_t(entries.size()) + 64)
            CompactPending();
    }
}

// With 10 entries, compaction runs once pending passes 84 items. It drops records whose entry is
// gone or no longer pending, and keeps only the first copy of each duplicate, in order.
void CMachineConflicts::CompactPending()
{
    QSet<const CMachine*> kept;
    std::vector<CMachine*> live;
    for (CMachine* record : pending) {
        const auto entry = entries.constFind(record);
        if (entry != entries.cend() && entry->pending && !kept.contains(record)) {
            kept.insert(record);
            live.push_back(record);
        }
    }
    pending.swap(live);
}

void CMachineConflicts::RowRemoved(const CMachine& record)
{
    const auto it = entries.find(&record);
    if (it == entries.end())
        return;
    if (it->keyed)
        Leave(record, *it);
    --rowCount[it->side];
    entries.erase(it);
}

void CMachineConflicts::SideCleared(Side side)
{
    std::vector<const CMachine*> leaving;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it->side == side)
            leaving.push_back(it.key());
    }
    for (const CMachine* record : leaving)
        RowRemoved(*record);
}

void CMachineConflicts::RecheckAll()
{
    // Resetting every cached mark to unknown makes Resolve set every group again, on addresses
    // that are now all dirty.
    for (Group& group : groups)
        group.mark = -1;
    for (auto it = buckets.cbegin(); it != buckets.cend(); ++it)
        dirty.insert(it.key());
    // Rows without an address belong to no group, so they are queued for their own check.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it->keyed && !it->pending) {
            it->pending = true;
            pending.push_back(const_cast<CMachine*>(it.key()));
        }
    }
}

void CMachineConflicts::Resolve(const Rewrite& rewrite)
{
    resolving = true;
    // Dirty and pending are taken and emptied first, so RowShown calls made by the rewrite queue
    // work for the next Resolve rather than this one.
    const std::vector<uint32_t> addresses(dirty.cbegin(), dirty.cend());
    dirty.clear();
    std::vector<CMachine*> shown;
    shown.swap(pending);

    for (const Side side : {Partner, Own}) {
        for (const uint32_t address : addresses) {
            const auto bucket = buckets.constFind(address);
            if (bucket == buckets.cend())
                continue;
            // The ID list and member list are copied because a rewrite can reach RowShown and
            // refile rows while they are being walked.
            const std::vector<QString> systemIds = bucket->systemIds[side];
            for (const QString& systemId : systemIds) {
                const bool mark = MarkOf(address, side, systemId);
                const auto group = groups.find(GroupKey{address, side, systemId});
                if (group == groups.end() || group->mark == int(mark))
                    continue;
                group->mark = int(mark);
                const std::vector<CMachine*> members = group->members;
                for (CMachine* member : members)
                    SetFlag(side, *member, mark, rewrite);
            }
        }
        // A row that joined a group whose mark did not change is missed by the group pass, so each
        // queued row of this side is checked alone; a row without an address ends up unmarked.
        for (CMachine* record : shown) {
            const auto entry = entries.constFind(record);
            if (entry == entries.cend() || !entry->pending || entry->side != side)
                continue;
            const bool mark = entry->keyed && MarkOf(entry->address, side, entry->systemId);
            SetFlag(side, *record, mark, rewrite);
        }
    }
    for (CMachine* record : shown) {
        const auto entry = entries.find(record);
        if (entry != entries.end())
            entry->pending = false;
    }
    resolving = false;
}

void CMachineConflicts::Join(CMachine& record, Entry& entry)
{
    Group& group = groups[GroupKey{entry.address, entry.side, entry.systemId}];
    Bucket& bucket = buckets[entry.address];
    // The first member registers its system ID with the bucket, which is how Resolve finds the
    // group from a dirty address.
    if (group.members.empty())
        bucket.systemIds[entry.side].push_back(entry.systemId);
    entry.slot = group.members.size();
    group.members.push_back(&record);
    ++bucket.count[entry.side];
    dirty.insert(entry.address);
}

void CMachineConflicts::Leave(const CMachine& record, Entry& entry)
{
    const GroupKey key{entry.address, entry.side, entry.systemId};
    const auto group = groups.find(key);
    const auto bucket = buckets.find(entry.address);
    if (group == groups.end() || bucket == buckets.end() || entry.slot >= group->members.size() ||
        group->members[entry.slot] != &record)
        return; // not filed (cannot happen while the entries are consistent)
    // Removal moves the last member into the freed slot and updates that member's slot, e.g.
    // members [a, b, c] without a become [c, b] with c at slot 0.
    CMachine* last = group->members.back();
    group->members[entry.slot] = last;
    group->members.pop_back();
    if (last != &record)
        entries[last].slot = entry.slot;
    if (group->members.empty()) {
        groups.erase(group);
        std::vector<QString>& ids = bucket->systemIds[entry.side];
        ids.erase(std::find(ids.begin(), ids.end(), entry.systemId));
    }
    --bucket->count[entry.side];
    if (bucket->count[Own] == 0 && bucket->count[Partner] == 0) {
        buckets.erase(bucket);
        dirty.remove(entry.address); // no row left there to mark
    } else {
        dirty.insert(entry.address);
    }
    entry.keyed = false;
}

int CMachineConflicts::GroupSize(uint32_t address, int side, const QString& systemId) const
{
    const auto group = groups.constFind(GroupKey{address, side, systemId});
    return group == groups.cend() ? 0 : int(group->members.size());
}

bool CMachineConflicts::MarkOf(uint32_t address, Side side, const QString& systemId) const
{
    const auto bucket = buckets.constFind(address);
    if (bucket == buckets.cend())
        return false;
    if (side == Own) {
        // An Own row counts itself, so two Own rows at the address mark both. Partner rows count
        // only outside the row's own system ID: Partner IDs A, A, B give 3 - 2 = 1 for an Own row
        // with ID A, so it is marked.
        return bucket->count[Own] >= 2 || bucket->count[Partner] - GroupSize(address, Partner, systemId) > 0;
    }
    // Own rows whose system ID equals the Partner row's are not counted.
    return bucket->count[Own] - GroupSize(address, Own, systemId) > 0;
}

void CMachineConflicts::SetFlag(Side side, CMachine& record, bool mark, const Rewrite& rewrite)
{
    // An unchanged flag costs no rewrite, and an empty Rewrite only sets the flag.
    if (record.conflict == mark)
        return;
    record.conflict = mark;
    if (rewrite)
        rewrite(side, record);
}
