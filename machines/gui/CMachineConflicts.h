#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class CMachine;

// The address conflict marks of a machine list's rows (side Own) and of its partner's rows (side
// Partner), kept up to date as rows come and go, so that a reply costs O(1) instead of a pass over every
// pair of rows.
//
// The marks are those of the pairwise rule: an Own row is marked when another Own row has the same
// address, or a Partner row has the same address and another system ID; a Partner row is marked when an
// Own row has the same address and another system ID. Partner rows are not compared with each other. The
// address of a record is its PortAddressText read as "%d.%d.%d.%d" (0.0.0.0 when it does not read); a
// record with an empty address text is never in conflict.
//
// Rows with one address are grouped by side and system ID; every row of a group has the same mark, so a
// change touches the groups of the addresses concerned and the rows whose mark actually changes.
//
// The index learns about rows from the views: RowShown whenever a row is written (its record's address,
// interface or system ID may have changed), RowRemoved before a row goes, SideCleared when all rows of a
// side go. Resolve then sets the `conflict` flag of every row whose mark differs and has the row
// rewritten. A record's changed fields count from the next RowShown of its row.
class CMachineConflicts
{
public:
    enum Side : int
    {
        Own = 0,
        Partner = 1
    };
    // Rewrites the row of a record whose conflict flag Resolve changed.
    using Rewrite = std::function<void(Side side, CMachine& record)>;

    CMachineConflicts() = default;
    CMachineConflicts(const CMachineConflicts&) = delete;
    CMachineConflicts& operator=(const CMachineConflicts&) = delete;

    // The address a record claims for conflict checks; none when its address text is empty.
    static std::optional<uint32_t> ConflictAddress(const CMachine& record);

    // A row of the side shows the record (a new row, or the row rewritten).
    void RowShown(Side side, CMachine& record);
    // The record's row is about to go. The record is not read.
    void RowRemoved(const CMachine& record);
    // Every row of the side is about to go.
    void SideCleared(Side side);
    // Every row is checked again at the next Resolve (after conflict flags were cleared in bulk).
    void RecheckAll();

    // Brings the rows' conflict flags in line with the marks: Partner rows first, then Own rows; Rewrite
    // is called for every row whose flag changed.
    void Resolve(const Rewrite& rewrite);

    int RowCount(Side side) const { return rowCount[side]; }
    // Records waiting for their own check at the next Resolve (bounded by the rows).
    size_t PendingCount() const { return pending.size(); }
    bool Contains(const CMachine& record) const { return entries.contains(&record); }

private:
    struct GroupKey
    {
        uint32_t address = 0;
        int side = Own;
        QString systemId;
        friend bool operator==(const GroupKey&, const GroupKey&) = default;
        friend size_t qHash(const GroupKey& key, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, key.address, key.side, key.systemId);
        }
    };
    struct Group
    {
        std::vector<CMachine*> members;
        int mark = -1; // the mark the members were last set to; -1 unknown
    };
    struct Bucket
    {
        int count[2] = {0, 0};
        std::vector<QString> systemIds[2]; // the groups of the address, per side
    };
    struct Entry
    {
        Side side = Own;
        bool keyed = false; // has an address
        uint32_t address = 0;
        QString systemId;
        size_t slot = 0; // index in its group's members
        bool pending = false;
    };

    void Join(CMachine& record, Entry& entry);
    void Leave(const CMachine& record, Entry& entry);
    bool MarkOf(uint32_t address, Side side, const QString& systemId) const;
    int GroupSize(uint32_t address, int side, const QString& systemId) const;
    void SetFlag(Side side, CMachine& record, bool mark, const Rewrite& rewrite);
    void CompactPending();

    QHash<const CMachine*, Entry> entries;
    QHash<GroupKey, Group> groups;
    QHash<uint32_t, Bucket> buckets;
    QSet<uint32_t> dirty;           // addresses whose groups may have changed their mark
    std::vector<CMachine*> pending; // rows shown since the last Resolve, checked one by one
    int rowCount[2] = {0, 0};
    bool resolving = false;
};
