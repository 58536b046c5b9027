#include "machines/CMachineMap.h"
#include "TestHelpers.h"

#include "base/CGXml.h"
#include "machines/CListIpAddresses.h"
#include "machines/CMachineList.h"

#include "TestPrinters.h"

#include <QSet>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<CGXml> Parse(const QString& text)
{
    auto doc = std::make_unique<CGXml>();
    QString error;
    EXPECT_EQ(doc->ParseText(u"Broadcast", text, error, 256, u"TOVI"), 0) << error.toStdString();
    return doc;
}

// A discovery reply: interface 1 address, system ID, and any further children.
QString Reply(const QString& ip1, const QString& mac, const QString& extra = {})
{
    QString text = u"<TOVI><HOSTNAME>h</HOSTNAME><IF1><IP>"_s + ip1 + u"</IP></IF1>"_s;
    if (!mac.isNull())
        text += u"<MAC>"_s + mac + u"</MAC>"_s;
    return text + extra + u"</TOVI>"_s;
}

// The usual reply: the machine answered on interface 1 and says so.
QString Answer(const QString& ip1, const QString& mac, const QString& extra = {})
{
    return Reply(ip1, mac, u"<IF>1</IF>"_s + extra);
}

CMachine* Apply(CMachineMap& map, const QString& text)
{
    return map.ApplyReply(*Parse(text));
}

// What a list view does with the removal hook: it drops its row before the record goes. Each test
// reads every row afterwards, so a row left on a freed record shows up under AddressSanitizer.
struct Rows
{
    explicit Rows(CMachineMap& map)
    {
        map.SetRemoveHook([this](CMachine& record) {
            removed.push_back(record.systemId); // the record is still alive here
            rows.remove(&record);
        });
    }
    void Show(CMachine* record)
    {
        if (record)
            rows.insert(record);
    }
    QStringList ReadAll() const
    {
        QStringList ids;
        for (const CMachine* record : rows)
            ids << record->systemId + u'@' + record->address.ToText();
        ids.sort();
        return ids;
    }
    QSet<CMachine*> rows;
    QStringList removed;
};

TEST(CMachineMap, KeyedStoreRemoveAndInsertionOrder)
{
    CMachineMap map;
    Rows view(map);
    for (const char16_t* text : {u"10.0.0.9", u"10.0.0.1", u"10.0.0.5"})
        view.Show(&map.Create(Ip(text), true));
    CMachine* first = map.Find(Ip(u"10.0.0.9"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->address, Ip(u"10.0.0.9"));
    EXPECT_TRUE(first->kept);
    EXPECT_EQ(map.Count(), 3);

    const auto keys = [&map] {
        QStringList texts;
        for (const CMachineMap::Item item : map)
            texts << item.key.ToText();
        return texts;
    };
    EXPECT_EQ(keys(), (QStringList{u"10.0.0.9"_s, u"10.0.0.1"_s, u"10.0.0.5"_s}));

    // Set over an existing key removes the earlier record (the row goes first); the new one goes last.
    view.Show(&map.Set(Ip(u"10.0.0.1"), std::make_unique<CMachine>(Ip(u"10.0.0.1"), true)));
    EXPECT_EQ(view.removed.size(), 1);
    EXPECT_EQ(keys(), (QStringList{u"10.0.0.9"_s, u"10.0.0.5"_s, u"10.0.0.1"_s}));

    EXPECT_TRUE(map.RemoveAndDelete(Ip(u"10.0.0.9")));
    EXPECT_FALSE(map.RemoveAndDelete(Ip(u"10.0.0.9")));
    EXPECT_EQ(map.Find(Ip(u"10.0.0.9")), nullptr);
    EXPECT_EQ(view.rows.size(), 2);

    std::unique_ptr<CMachine> taken = map.Take(Ip(u"10.0.0.5"));
    ASSERT_TRUE(taken);
    EXPECT_FALSE(map.Owns(*taken));
    EXPECT_FALSE(view.rows.contains(taken.get())); // the row left with it
    EXPECT_EQ(view.ReadAll().size(), 1);
}

TEST(CMachineMap, CreateFromAnElementIndexesTheFilledRecord)
{
    CMachineMap map;
    const auto doc = Parse(Answer(u"10.0.0.1"_s, u"M"_s));
    CMachine& loaded = map.Create(Ip(u"192.168.1.20"), true, *doc->GetRoot());
    EXPECT_EQ(map.Find(Ip(u"192.168.1.20")), &loaded);
    EXPECT_EQ(loaded.address, Ip(u"192.168.1.20"));
    EXPECT_TRUE(loaded.kept);
    EXPECT_EQ(loaded.ip[0], u"10.0.0.1");
    EXPECT_EQ(map.FindBySystemId(u"M", 1), &loaded); // found without a Reindex by the caller
}

TEST(CMachineMap, MoveToRefilesAndDeletesTheRecordInTheWay)
{
    CMachineMap map;
    Rows view(map);
    CMachine& a = map.Create(Ip(u"10.0.0.1"), true);
    CMachine& b = map.Create(Ip(u"10.0.0.2"), true);
    a.systemId = u"A"_s;
    b.systemId = u"B"_s;
    view.Show(&a);
    view.Show(&b);

    EXPECT_TRUE(map.MoveTo(Ip(u"10.0.0.1"), a)); // already there: nothing happens
    EXPECT_EQ(map.Count(), 2);
    EXPECT_TRUE(view.removed.isEmpty());

    EXPECT_TRUE(map.MoveTo(Ip(u"10.0.0.2"), a));
    EXPECT_EQ(view.removed, QStringList{u"B"_s});
    EXPECT_EQ(map.Find(Ip(u"10.0.0.2")), &a);
    EXPECT_EQ(map.Find(Ip(u"10.0.0.1")), nullptr);
    EXPECT_EQ(a.address, Ip(u"10.0.0.1")); // the caller sets the address
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(view.ReadAll(), QStringList{u"A@10.0.0.1"_s});

    CMachine stranger(Ip(u"10.0.0.3"), true);
    EXPECT_FALSE(map.MoveTo(Ip(u"10.0.0.3"), stranger));

    // A record taken from another map moves in under a key.
    CMachineMap other;
    other.Create(Ip(u"10.0.0.7"), true).systemId = u"C"_s;
    other.Reindex(*other.Find(Ip(u"10.0.0.7")));
    CMachine& moved = map.MoveTo(Ip(u"10.0.0.7"), other.Take(Ip(u"10.0.0.7")));
    EXPECT_TRUE(map.Reindex(moved));
    EXPECT_EQ(map.FindBySystemId(u"C", 0), &moved);
    EXPECT_EQ(other.FindBySystemId(u"C", 0), nullptr);
}

TEST(CMachineMap, SyncKeptMakesTheKeptRecordsEqualToTheList)
{
    CMachineMap map;
    Rows view(map);
    view.Show(&map.Create(Ip(u"10.0.0.1"), true));
    view.Show(&map.Create(Ip(u"10.0.0.2"), true));
    CMachine& unkept = map.Create(Ip(u"10.0.0.3"), false);
    CMachine& otherUnkept = map.Create(Ip(u"10.0.0.4"), false);
    view.Show(&unkept);
    view.Show(&otherUnkept);
    // A kept machine that now answers from another address stays filed under its key.
    CMachine* moved = map.Find(Ip(u"10.0.0.1"));
    moved->address = Ip(u"10.0.9.9");
    map.Reindex(*moved);

    const CListIpAddresses list{Ip(u"10.0.0.3"), Ip(u"10.0.0.1"), Ip(u"10.0.0.8"), Ip(u"10.0.0.3")};
    map.SyncKept(list);

    EXPECT_EQ(map.Find(Ip(u"10.0.0.1")), moved);
    EXPECT_EQ(map.Find(Ip(u"10.0.0.2")), nullptr); // kept, not listed: deleted
    EXPECT_EQ(map.Find(Ip(u"10.0.0.3")), &unkept);
    EXPECT_TRUE(unkept.kept);
    EXPECT_EQ(map.Find(Ip(u"10.0.0.4")), &otherUnkept); // unkept records are left alone
    EXPECT_FALSE(otherUnkept.kept);
    ASSERT_NE(map.Find(Ip(u"10.0.0.8")), nullptr);
    EXPECT_TRUE(map.Find(Ip(u"10.0.0.8"))->kept);
    EXPECT_EQ(map.Count(), 4);
    EXPECT_EQ(view.removed.size(), 1);
    EXPECT_EQ(view.ReadAll().size(), 3);

    map.SyncKept({});
    EXPECT_EQ(map.Count(), 1); // only the unkept one
    EXPECT_EQ(view.ReadAll(), QStringList{u"@10.0.0.4"_s});
}

TEST(CMachineMap, ReplyCreatesAnUnkeptAnsweredRecord)
{
    CMachineMap map;
    CMachine* m = Apply(map, Answer(u"10.0.0.7"_s, u"M1"_s, u"<IDENTBUTTON/>"_s));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(map.Find(Ip(u"10.0.0.7")), m);
    EXPECT_EQ(m->address, Ip(u"10.0.0.7"));
    EXPECT_EQ(std::make_tuple(m->kept, m->answerState, m->seenByBroadcast, m->identCountdown, m->port),
              std::make_tuple(false, 2, true, 59, 1));
    EXPECT_EQ(m->systemId, u"M1");
    EXPECT_EQ(m->hostName, u"h");
    EXPECT_TRUE(m->appGuid.isEmpty()); // filled from the reply, which has no APPGUID

    // Without IDENTBUTTON the countdown is left as it runs.
    m->identCountdown = 30;
    EXPECT_EQ(Apply(map, Answer(u"10.0.0.7"_s, u"M1"_s)), m);
    EXPECT_EQ(m->identCountdown, 30);
}

TEST(CMachineMap, ReplyAddressComesFromTheInterfaceItAnsweredOn)
{
    const QString if2 = u"<IF2><IP>192.168.0.5</IP></IF2>"_s;
    const struct
    {
        QString text;
        const char16_t* key; // nullptr: no record, nothing changes
    } cases[] = {
        {Reply(u"10.0.0.5"_s, u"M"_s, if2), u"10.0.0.5"},
        {Reply(u"10.0.0.5"_s, u"M"_s, if2 + u"<IF>2</IF>"_s), u"192.168.0.5"},
        {Reply(u"10.0.0.5"_s, u"M"_s, if2 + u"<IF></IF>"_s), u"10.0.0.5"},
        {Reply(u"10.0.0.5"_s, u"M"_s, u"<IF>2</IF>"_s), nullptr},       // IF2 missing
        {Reply(u"10.0.0.5"_s, u"M"_s, u"<IF2/><IF>2</IF>"_s), nullptr}, // IF2 without IP
        {Reply(u"10.0.0.5"_s, u"M"_s, u"<IF>3</IF>"_s), nullptr},
        {u"<TOVI><MAC>M</MAC></TOVI>"_s, nullptr},
        {Reply(u"garbage"_s, u"M"_s), u"0.0.0.0"},
        {Reply(u"Static"_s, u"M"_s, u"<KEY>10.1.2.3</KEY>"_s), u"0.0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        CMachineMap map;
        CMachine* m = Apply(map, c.text);
        if (!c.key) {
            EXPECT_EQ(m, nullptr);
            EXPECT_EQ(map.Count(), 0);
            continue;
        }
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(map.Find(Ip(c.key)), m);
        EXPECT_EQ(m->address, Ip(c.key));
    }
    // A static interface 1 shows the KEY it reported as its address text.
    CMachineMap map;
    EXPECT_EQ(Apply(map, Reply(u"Static"_s, u"M"_s, u"<KEY>10.1.2.3</KEY>"_s))->PortAddressText(),
              u"10.1.2.3");
}

TEST(CMachineMap, KeptRecordIsMatchedByAddress)
{
    CMachineMap map;
    CMachine& kept = map.Create(Ip(u"10.0.0.1"), true);
    kept.systemId = u"OLD"_s;
    map.Reindex(kept);
    // The kept record's address field decides, not its key.
    CMachine& movedKept = map.Create(Ip(u"10.0.0.2"), true);
    movedKept.address = Ip(u"10.0.5.5");
    map.Reindex(movedKept);

    EXPECT_EQ(Apply(map, Answer(u"10.0.0.1"_s, u"NEW"_s)), &kept);
    EXPECT_EQ(kept.systemId, u"NEW");
    EXPECT_TRUE(kept.kept);
    EXPECT_EQ(Apply(map, Answer(u"10.0.5.5"_s, u"X"_s)), &movedKept);
    EXPECT_EQ(map.Find(Ip(u"10.0.0.2")), &movedKept); // still under its key
    EXPECT_EQ(map.Find(Ip(u"10.0.5.5")), nullptr);
    EXPECT_EQ(map.Count(), 2);
}

TEST(CMachineMap, UnkeptRecordFollowsItsSystemIdAndPort)
{
    CMachineMap map;
    Rows view(map);
    CMachine* m = Apply(map, Answer(u"10.0.0.1"_s, u"M1"_s));
    view.Show(m);

    // Same system ID and port from a new address: the same record moves to the new key.
    EXPECT_EQ(Apply(map, Answer(u"10.0.0.9"_s, u"M1"_s)), m);
    EXPECT_EQ(m->address, Ip(u"10.0.0.9"));
    EXPECT_EQ(map.Find(Ip(u"10.0.0.9")), m);
    EXPECT_EQ(map.Find(Ip(u"10.0.0.1")), nullptr);
    EXPECT_EQ(map.Count(), 1);

    // Same system ID on another port is another record; the system ID match is case-sensitive.
    CMachine* onIf2 = Apply(map, u"<TOVI><IF2><IP>10.0.1.1</IP></IF2><IF>2</IF><MAC>M1</MAC></TOVI>"_s);
    CMachine* lower = Apply(map, Answer(u"10.0.2.1"_s, u"m1"_s));
    EXPECT_NE(onIf2, m);
    EXPECT_NE(lower, m);
    EXPECT_EQ(map.Count(), 3);
    EXPECT_EQ(map.FindBySystemId(u"M1", 1), m);
    EXPECT_EQ(map.FindBySystemId(u"M1", 2), onIf2);
    EXPECT_EQ(map.FindBySystemId(u"M1", 0), nullptr);
    EXPECT_TRUE(view.removed.isEmpty());
}

TEST(CMachineMap, DisplacedRecordStaysAliveUntilRefresh)
{
    CMachineMap map;
    Rows view(map);
    CMachine* a = Apply(map, Answer(u"10.0.0.5"_s, u"A"_s));
    view.Show(a);
    // Another machine answers with the same address: it takes the key, A is displaced, both rows stay.
    CMachine* b = Apply(map, Answer(u"10.0.0.5"_s, u"B"_s));
    view.Show(b);
    EXPECT_NE(a, b);
    EXPECT_EQ(map.Find(Ip(u"10.0.0.5")), b);
    EXPECT_EQ(map.DisplacedCount(), 1);
    EXPECT_FALSE(map.KeyOf(*a).has_value());
    EXPECT_TRUE(map.Owns(*a));
    EXPECT_TRUE(view.removed.isEmpty());
    EXPECT_EQ(view.ReadAll(), (QStringList{u"A@10.0.0.5"_s, u"B@10.0.0.5"_s}));

    // Keyed iteration skips A; ForEachRecord sees both.
    int keyed = 0, all = 0;
    for (const CMachineMap::Item item : map)
        keyed += item.record == b;
    map.ForEachRecord([&](CMachine&) { ++all; });
    EXPECT_EQ(std::make_pair(keyed, all), std::make_pair(1, 2));

    // A's next reply files it again and displaces B: still two records, no new one.
    EXPECT_EQ(Apply(map, Answer(u"10.0.0.5"_s, u"A"_s)), a);
    EXPECT_EQ(map.Find(Ip(u"10.0.0.5")), a);
    EXPECT_EQ(map.FindBySystemId(u"B", 1), b);
    // B answers from its own address now: it gets a key of its own.
    EXPECT_EQ(Apply(map, Answer(u"10.0.0.6"_s, u"B"_s)), b);
    EXPECT_EQ(map.Find(Ip(u"10.0.0.6")), b);
    EXPECT_EQ(map.DisplacedCount(), 0);

    Apply(map, Answer(u"10.0.0.6"_s, u"C"_s));
    EXPECT_EQ(map.DisplacedCount(), 1);
    map.MarkWaiting();
    b->answerState = 2;
    map.RemoveUnkept(); // the local list's refresh: every row goes before its record
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.DisplacedCount(), 0);
    EXPECT_EQ(view.removed.size(), 3);
    EXPECT_TRUE(view.ReadAll().isEmpty());
}

// Without IF a reply counts as interface 1 but the record stores port 0, so the next reply does not
// find it by system ID: it gets a new record, which replaces the old one as the same machine's.
TEST(CMachineMap, MachineWithoutInterfaceNumberIsReplacedNotDuplicated)
{
    CMachineMap map;
    Rows view(map);
    CMachine* first = Apply(map, Reply(u"10.0.0.5"_s, u"A"_s));
    view.Show(first);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->port, 0);
    CMachine* second = Apply(map, Reply(u"10.0.0.5"_s, u"A"_s));
    view.Show(second);
    EXPECT_EQ(map.Find(Ip(u"10.0.0.5")), second);
    EXPECT_EQ(map.DisplacedCount(), 0);
    EXPECT_EQ(view.removed, QStringList{u"A"_s});
    EXPECT_EQ(view.ReadAll(), QStringList{u"A@10.0.0.5"_s});
}

TEST(CMachineMap, RemoveUnkeptKeepsKeptRecordsAndMarksThemWaiting)
{
    CMachineMap map;
    Rows view(map);
    CMachine& kept = map.Create(Ip(u"10.0.0.1"), true);
    view.Show(&kept);
    view.Show(Apply(map, Answer(u"10.0.0.2"_s, u"U"_s)));
    kept.answerState = 2;
    kept.conflict = true;
    map.RemoveUnkept();
    map.MarkWaiting();
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(std::make_pair(kept.answerState, kept.conflict), std::make_pair(1, false));
    EXPECT_EQ(view.ReadAll(), QStringList{u"@10.0.0.1"_s});
}

TEST(CMachineMap, TheFirstRecordInOrderWins)
{
    CMachineMap map;
    CMachine& first = map.Create(Ip(u"10.0.0.1"), false);
    CMachine& second = map.Create(Ip(u"10.0.0.2"), false);
    // Give the later record the system ID first, so index order differs from arrival order.
    second.systemId = u"S"_s;
    second.port = 1;
    map.Reindex(second);
    first.systemId = u"S"_s;
    first.port = 1;
    map.Reindex(first);
    EXPECT_EQ(map.FindBySystemId(u"S", 1), &first);
    EXPECT_EQ(Apply(map, Answer(u"10.0.0.3"_s, u"S"_s)), &first);
    EXPECT_EQ(map.Find(Ip(u"10.0.0.3")), &first);

    CMachine& keptA = map.Create(Ip(u"10.0.1.1"), true);
    CMachine& keptB = map.Create(Ip(u"10.0.1.2"), true);
    keptB.address = Ip(u"10.0.2.2");
    map.Reindex(keptB);
    keptA.address = Ip(u"10.0.2.2");
    map.Reindex(keptA);
    EXPECT_EQ(Apply(map, Answer(u"10.0.2.2"_s, u"K"_s)), &keptA);
}

TEST(CMachineMap, StaleIndexNeverReturnsAWrongRecord)
{
    CMachineMap map;
    CMachine& m = map.Create(Ip(u"10.0.0.1"), false);
    m.systemId = u"A"_s;
    map.Reindex(m);
    // Changed without Reindex: the old entry is checked against the live fields and refused.
    m.systemId = u"B"_s;
    EXPECT_EQ(map.FindBySystemId(u"A", 0), nullptr);
    m.port = 1;
    EXPECT_EQ(map.FindBySystemId(u"B", 0), nullptr);
    EXPECT_TRUE(map.Reindex(m));
    EXPECT_EQ(map.FindBySystemId(u"B", 1), &m);

    // A kept flag cleared behind the map's back: a reply no longer matches it as kept.
    CMachine& k = map.Create(Ip(u"10.0.0.2"), true);
    k.kept = false;
    CMachine* fresh = Apply(map, Answer(u"10.0.0.2"_s, u"Z"_s));
    EXPECT_NE(fresh, &k);
    EXPECT_EQ(map.Find(Ip(u"10.0.0.2")), fresh);
    EXPECT_TRUE(map.Owns(k)); // displaced, not freed
}

TEST(CMachineMap, RefreshFromReplyCopiesTheFreshRecordAndKeepsTheKey)
{
    CMachineMap local;
    CMachineMap user;
    Rows userView(user);
    CMachine& kept = user.Create(Ip(u"10.0.0.1"), true);
    kept.systemId = u"M"_s;
    kept.port = 1;
    user.Reindex(kept);
    userView.Show(&kept);

    CMachine* fresh = Apply(local, Answer(u"10.0.0.9"_s, u"M"_s, u"<IDENTBUTTON/>"_s));
    EXPECT_EQ(user.RefreshFromReply(*fresh), &kept);
    EXPECT_EQ(std::make_tuple(kept.kept, kept.answerState, kept.seenByBroadcast, kept.identCountdown),
              std::make_tuple(true, 2, true, 59));
    EXPECT_EQ(kept.address, Ip(u"10.0.0.9"));
    EXPECT_EQ(user.Find(Ip(u"10.0.0.1")), &kept); // the file keeps the key
    EXPECT_EQ(user.FindBySystemId(u"M", 1), &kept);
    // Indexed under its new address: a reply from there matches it as kept.
    EXPECT_EQ(Apply(user, Answer(u"10.0.0.9"_s, u"M"_s)), &kept);
    EXPECT_EQ(user.Count(), 1);

    CMachine* unknown = Apply(local, Answer(u"10.0.0.3"_s, u"Q"_s));
    EXPECT_EQ(user.RefreshFromReply(*unknown), nullptr);
}

// A reply without a system ID (MAC missing or empty) identifies no machine by it: it must not take over
// the operator's entries that never answered, nor merge with other machines that have no system ID.
TEST(CMachineMap, EmptySystemIdIdentifiesNoMachine)
{
    CMachineMap user;
    CMachine& entry = user.Create(Ip(u"198.18.1.50"), true);
    entry.comment = u"Press 4"_s;
    entry.port = 0; // added by address: it has never answered
    user.Reindex(entry);
    EXPECT_EQ(user.FindBySystemId(u"", 0), nullptr);

    CMachineMap local;
    Rows view(local);
    for (const QString& mac : {QString(), u""_s}) {
        CMachine* fresh = Apply(local, Reply(u"198.18.1.60"_s, mac));
        ASSERT_NE(fresh, nullptr);
        fresh->port = 0;
        EXPECT_EQ(user.RefreshFromReply(*fresh), nullptr);
        EXPECT_EQ(entry.comment, u"Press 4");
        EXPECT_EQ(entry.address, Ip(u"198.18.1.50"));
    }

    // Machines without a system ID are one row each, by address; each answering again keeps its record.
    local.Clear();
    CMachine* a = Apply(local, Answer(u"198.18.1.1"_s, QString()));
    CMachine* b = Apply(local, Answer(u"198.18.1.2"_s, u""_s));
    view.Show(a);
    view.Show(b);
    EXPECT_NE(a, b);
    EXPECT_EQ(Apply(local, Answer(u"198.18.1.1"_s, QString())), a);
    EXPECT_EQ(Apply(local, Reply(u"198.18.1.2"_s, QString())), b); // without IF as well
    EXPECT_EQ(a->address, Ip(u"198.18.1.1"));
    EXPECT_EQ(b->address, Ip(u"198.18.1.2"));
    EXPECT_EQ(local.Count(), 2);
    EXPECT_EQ(local.DisplacedCount(), 0);
    EXPECT_EQ(view.ReadAll(), (QStringList{u"@198.18.1.1"_s, u"@198.18.1.2"_s}));
}

TEST(CMachineMap, DestructorDoesNotCallTheHook)
{
    int calls = 0;
    {
        CMachineMap map;
        map.SetRemoveHook([&calls](CMachine&) { ++calls; });
        map.Create(Ip(u"10.0.0.1"), true);
        map.Create(Ip(u"10.0.0.2"), true);
    }
    EXPECT_EQ(calls, 0);
    CMachineMap map;
    map.SetRemoveHook([&calls](CMachine&) { ++calls; });
    map.Create(Ip(u"10.0.0.1"), true);
    map.Clear();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(map.IsEmpty());
}

TEST(CMachineList, HoldsRecordsWithoutOwningThem)
{
    CMachineMap map;
    CMachineList selection{&map.Create(Ip(u"10.0.0.1"), true), &map.Create(Ip(u"10.0.0.2"), true)};
    selection.clear(); // the records stay with the map
    EXPECT_EQ(map.Count(), 2);
    CListIpAddresses addresses;
    EXPECT_TRUE(addresses.AppendUnique(Ip(u"10.0.0.1")));
    EXPECT_FALSE(addresses.AppendUnique(Ip(u"10.0.0.1")));
    EXPECT_EQ(addresses.size(), 1);
}

// A literal, scan-everything model of the identity rules, to check the indexed map against.
class ReferenceMap
{
public:
    struct Entry
    {
        std::unique_ptr<CMachine> record;
        bool keyed = false;
        CIpAddress key;
    };

    CMachine* ApplyReply(const CGXml& reply)
    {
        const CGXmlNode* ifNode = reply.Find(u"IF");
        int port = 1;
        if (ifNode && !ifNode->GetText().isEmpty())
            port = ifNode->GetText().toInt();
        const CGXmlNode* ipNode = reply.Find(QStringLiteral("IF%1 IP").arg(port));
        if (!ipNode)
            return nullptr;
        CIpAddress address;
        address.FromText(ipNode->GetText());
        const CGXmlNode* mac = reply.GetRoot()->FindChild(u"MAC");
        const QString systemId = mac ? mac->GetText().toString() : QString();

        CMachine* match = nullptr;
        for (Entry& e : entries) {
            if (e.record->kept && e.record->address == address) {
                match = e.record.get();
                match->systemId = systemId;
                break;
            }
        }
        if (!match && systemId.isEmpty()) {
            // No system ID: only the unkept record without one under the reply's own address.
            for (Entry& e : entries) {
                if (e.keyed && e.key == address && !e.record->kept && e.record->systemId.isEmpty())
                    match = e.record.get();
            }
        }
        if (!match && !systemId.isEmpty()) {
            for (Entry& e : entries) {
                if (!e.record->kept && e.record->systemId == systemId && e.record->port == port) {
                    match = e.record.get();
                    if (!e.keyed || e.key != address) {
                        File(match, address, systemId); // may erase entries: e is not used again
                        match->address = address;
                    }
                    break;
                }
            }
        }
        if (!match) {
            entries.push_back({std::make_unique<CMachine>(address, false), false, CIpAddress()});
            match = entries.back().record.get();
            File(match, address, systemId);
        }
        match->ReadElement(*reply.GetRoot());
        match->answerState = 2;
        match->seenByBroadcast = true;
        if (reply.GetRoot()->FindChild(u"IDENTBUTTON"))
            match->identCountdown = 59;
        return match;
    }

    // Files the record under the key. The record there before is deleted when it is the same unkept
    // machine (same non-empty system ID), otherwise displaced.
    void File(CMachine* record, CIpAddress key, const QString& systemId)
    {
        for (Entry& e : entries) {
            if (e.record.get() == record)
                e.keyed = false;
        }
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->keyed && it->key == key) {
                if (!systemId.isEmpty() && !it->record->kept && it->record->systemId == systemId)
                    entries.erase(it);
                else
                    it->keyed = false;
                break;
            }
        }
        for (Entry& e : entries) {
            if (e.record.get() == record) {
                e.keyed = true;
                e.key = key;
            }
        }
    }

    std::vector<Entry> entries;
};

// Random replies, kept records, external edits with Reindex and refreshes, on both maps: the indexed
// map must pick the same record as the literal scan every time and end up with the same contents.
TEST(CMachineMap, AgreesWithALiteralScanOverRandomTraffic)
{
    std::mt19937 random(20240229);
    const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    const QString macs[] = {u"A"_s, u"B"_s, u"C"_s, u"D"_s, QString()};

    for (int round = 0; round < 20; ++round) {
        CMachineMap map;
        ReferenceMap reference;
        Rows view(map);
        const auto address = [&] { return QStringLiteral("10.0.0.%1").arg(pick(6)); };
        const auto positionInMap = [&map](const CMachine* record) {
            int index = 0, found = -1;
            map.ForEachRecord([&](CMachine& m) {
                if (&m == record)
                    found = index;
                ++index;
            });
            return found;
        };
        const auto positionInReference = [&reference](const CMachine* record) {
            for (size_t i = 0; i < reference.entries.size(); ++i) {
                if (reference.entries[i].record.get() == record)
                    return int(i);
            }
            return -1;
        };

        for (int step = 0; step < 300; ++step) {
            const int action = pick(20);
            if (action < 15) {
                QString extra = u"<IF2><IP>"_s + address() + u"</IP></IF2>"_s;
                const int ifChoice = pick(4);
                if (ifChoice == 1)
                    extra += u"<IF>1</IF>";
                else if (ifChoice == 2)
                    extra += u"<IF>2</IF>";
                else if (ifChoice == 3)
                    extra += u"<IF>3</IF>";
                const auto doc = Parse(Reply(address(), macs[pick(5)], extra));
                CMachine* got = map.ApplyReply(*doc);
                CMachine* want = reference.ApplyReply(*doc);
                ASSERT_EQ(got == nullptr, want == nullptr) << "step " << step;
                if (got) {
                    ASSERT_EQ(positionInMap(got), positionInReference(want)) << "step " << step;
                }
                view.Show(got);
            } else if (action < 17) {
                const CIpAddress key(0x0A000000u + unsigned(pick(6)));
                CMachine& created = map.Create(key, true);
                view.Show(&created);
                for (auto it = reference.entries.begin(); it != reference.entries.end(); ++it) {
                    if (it->keyed && it->key == key) {
                        reference.entries.erase(it);
                        break;
                    }
                }
                reference.entries.push_back({std::make_unique<CMachine>(created), true, key});
            } else if (action < 19 && !reference.entries.empty()) {
                // Another part of the program edits a record, then tells the map.
                const int index = pick(int(reference.entries.size()));
                CMachine* record = nullptr;
                int at = 0;
                map.ForEachRecord([&](CMachine& m) {
                    if (at++ == index)
                        record = &m;
                });
                ASSERT_NE(record, nullptr);
                for (CMachine* m : {record, reference.entries[size_t(index)].record.get()}) {
                    m->systemId = macs[step % 5];
                    m->port = step % 3;
                    m->kept = step % 2;
                    m->address = CIpAddress(0x0A000000u + unsigned(step % 6));
                }
                map.Reindex(*record);
            } else {
                map.RemoveUnkept();
                std::erase_if(reference.entries,
                              [](const ReferenceMap::Entry& e) { return !e.record->kept || !e.keyed; });
            }

            // Same records in the same order, same keys, same identity fields.
            std::vector<std::tuple<QString, int, bool, quint32, int>> mine, theirs;
            map.ForEachRecord([&](CMachine& m) {
                const auto key = map.KeyOf(m);
                mine.emplace_back(m.systemId, m.port, m.kept, m.address.Value(),
                                  key ? int(key->Value() & 0xFF) : -1);
            });
            for (const auto& e : reference.entries)
                theirs.emplace_back(e.record->systemId, e.record->port, e.record->kept,
                                    e.record->address.Value(), e.keyed ? int(e.key.Value() & 0xFF) : -1);
            ASSERT_EQ(mine, theirs) << "round " << round << " step " << step;
            for (const QString& mac : macs) {
                for (int port = 0; port < 3; ++port) {
                    const CMachine* found = map.FindBySystemId(mac, port);
                    int expected = -1;
                    for (size_t i = 0; i < reference.entries.size() && expected < 0 && !mac.isEmpty(); ++i) {
                        if (reference.entries[i].record->systemId == mac &&
                            reference.entries[i].record->port == port)
                            expected = int(i);
                    }
                    ASSERT_EQ(found ? positionInMap(found) : -1, expected);
                }
            }
        }
        EXPECT_EQ(view.ReadAll().size(), view.rows.size());
    }
}

} // namespace
