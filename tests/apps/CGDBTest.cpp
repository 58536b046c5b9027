/*
 * Tests the application database built from an app document. LoadApp parses the document and reads
 * its version. LoadTree turns the nested CONTAINER, CODEBLOCK and VARIABLE elements into a tree of
 * containers, code blocks and pins, and indexes the pins by ID. A display name joins the names
 * from the root down to the pin with dots. Further tests check how a VARIABLE's format elements
 * choose a pin type and which malformed trees LoadTree rejects with which message. They also check
 * that trees far deeper than a load allows are collected, searched and destroyed without
 * recursion.
 */
#include "apps/CGDB.h"
#include "apps/CGDBCodeBlock.h"
#include "apps/CGDBPinNames.h"

#include <gtest/gtest.h>

#include "TestPrinters.h"

namespace {

// Builds a VARIABLE element with NAME and ID children, and appends any extra elements inside it.
QString Variable(const QString& name, int id, const QString& more = QString())
{
    return u"<VARIABLE><NAME>%1</NAME><ID>%2</ID>%3</VARIABLE>"_qs.arg(name).arg(id).arg(more);
}

// Main (own pins Own=1, Dup=7) holding container Line1 (Motor code block: Speed=2, Dup=7; own
// pin Dup=7 via Line1's outputs) and code block Top (Dup=7, Lamp=3).
const QString kApp = u"<KVBv1><VERSION>4.2</VERSION><CONTAINER><NAME>Main</NAME>"
                     u"<CODEBLOCK><NAME>Top</NAME><INPUTS>"_qs +
                     Variable(u"TopDup"_qs, 7) + Variable(u"Lamp"_qs, 3) +
                     u"</INPUTS></CODEBLOCK>"
                     u"<CONTAINER><NAME>Line1</NAME>"
                     u"<CODEBLOCK><NAME>Motor</NAME><INPUTS>"_qs +
                     Variable(u"Speed"_qs, 2) + u"</INPUTS><OUTPUTS>"_qs + Variable(u"MotorDup"_qs, 7) +
                     u"</OUTPUTS></CODEBLOCK>"
                     u"<OUTPUTS>"_qs +
                     Variable(u"LineDup"_qs, 7) + u"</OUTPUTS></CONTAINER>"_qs + u"<INPUTS>"_qs +
                     Variable(u"Own"_qs, 1) + Variable(u"MainDup"_qs, 7) +
                     u"</INPUTS></CONTAINER></KVBv1>"_qs;

} // namespace

TEST(CGDB, FirstCollectedPinsAndDisplayNames)
{
    CGDB db;
    ASSERT_TRUE(db.LoadApp(u"app", kApp));
    EXPECT_EQ(db.Version(), u"4.2"_qs);
    ASSERT_TRUE(db.LoadTree());
    EXPECT_EQ(db.Root().name, u"Main"_qs);
    // Seven pins hold four distinct IDs (1, 2, 3 and 7). ID 7 sits on four of them, and only the
    // first one collected is kept.
    ASSERT_EQ(db.PinIndex().size(), 4u);
    // Child containers before code blocks before own pins; within Line1, its code block's first.
    EXPECT_EQ(db.PinIndex().at(7)->name, u"MotorDup"_qs);

    const struct
    {
        uint32_t id;
        const char16_t* name;
    } names[] = {
        {1, u"Main.Own"},
        {2, u"Main.Line1.Motor.Speed"},
        {3, u"Main.Top.Lamp"},
        {7, u"Main.Line1.Motor.MotorDup"},
    };
    for (const auto& n : names) {
        QString text;
        // PinDisplayName writes the dotted path into text and returns whether the ID is indexed.
        ASSERT_TRUE(db.PinDisplayName(n.id, text)) << n.id;
        EXPECT_EQ(text, QString::fromUtf16(n.name));
    }
    // A failed lookup leaves the output string untouched.
    QString text = u"unchanged"_qs;
    EXPECT_FALSE(db.PinDisplayName(99, text));
    EXPECT_EQ(text, u"unchanged"_qs);

    std::vector<const CGDBPin*> pins;
    db.Root().ListPins(pins);
    QStringList listed;
    for (const CGDBPin* pin : pins)
        listed << pin->name;
    // ListPins gives a container's own pins before those of its child containers and skips code
    // blocks' pins; CollectPins, by contrast, takes own pins last.
    EXPECT_EQ(listed, QStringList({u"Own"_qs, u"MainDup"_qs, u"LineDup"_qs})) << "containers only";

    // Validate compares the tree with a CONTAINER element. Renaming code block Motor in another
    // document is enough to make it fail.
    EXPECT_TRUE(db.Root().Validate(db.Find(u"CONTAINER")));
    CGDB other;
    ASSERT_TRUE(other.LoadApp(u"app", QString(kApp).replace(u"<NAME>Motor<"_qs, u"<NAME>Pump<"_qs)));
    EXPECT_FALSE(db.Root().Validate(other.Find(u"CONTAINER")));
}

TEST(CGDB, PinFields)
{
    // Each row gives the extra elements of a VARIABLE and the pin type they must produce. FORMAT
    // int wins over DATETIME, and STRING makes text. IPADDRESS becomes an address only with DIM 4.
    // FORMAT compares case-sensitively, and an unknown FORMAT still honours DATETIME.
    const struct
    {
        const char* what;
        const char16_t* more;
        CGDBPinType type;
    } types[] = {
        {"no FORMAT", u"", CGDBPinType::Number},
        {"empty FORMAT", u"<FORMAT/>", CGDBPinType::Number},
        {"double", u"<FORMAT>double</FORMAT>", CGDBPinType::Number},
        {"date-time", u"<FORMAT>double</FORMAT><DATETIME/>", CGDBPinType::DateTime},
        {"int", u"<FORMAT>int</FORMAT><DATETIME/>", CGDBPinType::Integer},
        {"Int is not int", u"<FORMAT>Int</FORMAT>", CGDBPinType::Number},
        {"text", u"<FORMAT>int</FORMAT><STRING/><TEXTLEN>12</TEXTLEN>", CGDBPinType::Text},
        {"address of 3", u"<FORMAT>int</FORMAT><IPADDRESS/><DIM>3</DIM>", CGDBPinType::Integer},
        {"address of 4", u"<FORMAT>int</FORMAT><IPADDRESS/><DIM>4</DIM>", CGDBPinType::IpAddress},
        {"unknown FORMAT", u"<FORMAT>float</FORMAT><DATETIME/>", CGDBPinType::DateTime},
    };
    for (const auto& t : types) {
        CGXml doc;
        QString error;
        ASSERT_EQ(doc.ParseText(u"t", Variable(u"P"_qs, 1, QString::fromUtf16(t.more)), error, 256), XmlOk);
        CGDBPin pin;
        ASSERT_TRUE(pin.Load(doc.GetRoot())) << t.what;
        EXPECT_EQ(pin.type, t.type) << t.what;
    }

    // The fields may also come as attributes, and an empty ID or RESET attribute still counts as
    // present.
    CGXml doc;
    QString error;
    ASSERT_EQ(
        doc.ParseText(u"t",
                      u"<VARIABLE NAME=\"P\" ALIAS=\"A\" ID=\"\" DB=\"3:4\" RESET=\"\"><FORMAT>int</FORMAT>"
                      u"<STRING/><TEXTLEN>12</TEXTLEN><UNITS><VALUE>mm</VALUE><PATH>x</PATH></UNITS>"
                      u"<ADP><PATH>p</PATH></ADP><TABLE>T</TABLE></VARIABLE>"_qs,
                      error, 256),
        XmlOk);
    CGDBPin pin;
    ASSERT_TRUE(pin.Load(doc.GetRoot()));
    EXPECT_EQ(pin.alias, u"A"_qs);
    EXPECT_TRUE(pin.hasId);
    EXPECT_EQ(pin.id, 0u) << "an empty ID is 0";
    EXPECT_TRUE(pin.hasDb);
    // DB holds two numbers split at the colon, so the second is 4.
    EXPECT_EQ(pin.db[1], 4);
    EXPECT_TRUE(pin.reset);
    EXPECT_EQ(pin.textLength, 12);
    EXPECT_EQ(pin.unitsText, u"mm"_qs);
    EXPECT_TRUE(pin.unitsPath.isEmpty()) << "PATH is read only without VALUE";
    // An ADP element holding only a PATH leaves the number at -1.
    EXPECT_EQ(pin.adp, -1);
    EXPECT_EQ(pin.adpPath, u"p"_qs);
    EXPECT_EQ(pin.table.name, u"T"_qs);
    EXPECT_EQ(pin.table.table, nullptr) << "no tables are loaded";
    EXPECT_EQ(pin.dim, 1);

    CGDBPin nameless;
    ASSERT_EQ(doc.ParseText(u"t", u"<VARIABLE><ID>1</ID></VARIABLE>"_qs, error, 256), XmlOk);
    EXPECT_FALSE(nameless.Load(doc.GetRoot()));
}

TEST(CGDB, LoadFailuresAndPinsWithoutId)
{
    // Containers nested n deep, the root counting as one.
    const auto nested = [](int n) {
        QString text;
        for (int i = 0; i < n; ++i)
            text += u"<CONTAINER><NAME>C%1</NAME>"_qs.arg(i);
        for (int i = 0; i < n; ++i)
            text += u"</CONTAINER>"_qs;
        return text;
    };
    // Each case wraps a CONTAINER fragment in an app document that LoadApp must accept, then
    // checks LoadTree's result and error text. A null error means success with an empty message.
    // Depth counts the root, so kMaxDepth levels load, while one more level fails with the same
    // message as 9,000 levels.
    const struct
    {
        const char* what;
        QString container;
        const char* error; // null: it loads
    } cases[] = {
        {"minimal", u"<CONTAINER><NAME/></CONTAINER>"_qs, nullptr},
        {"container without NAME", u"<CONTAINER/>"_qs, "a container or one of its pins has no NAME"},
        {"child container without NAME", u"<CONTAINER><NAME/><CONTAINER/></CONTAINER>"_qs,
         "a container or one of its pins has no NAME"},
        {"code block without NAME", u"<CONTAINER><NAME/><CODEBLOCK/></CONTAINER>"_qs,
         "a code block or one of its pins has no NAME"},
        {"variable without NAME", u"<CONTAINER><NAME/><INPUTS><VARIABLE ID=\"1\"/></INPUTS></CONTAINER>"_qs,
         "a container or one of its pins has no NAME"},
        {"no CONTAINER", u"<OTHER/>"_qs, "no CONTAINER"},
        {"256 levels", nested(CGDBContainer::kMaxDepth), nullptr},
        {"257 levels", nested(CGDBContainer::kMaxDepth + 1), "containers nested deeper than 256 levels"},
        {"9,000 levels", nested(9000), "containers nested deeper than 256 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CGDB db;
        ASSERT_TRUE(db.LoadApp(u"app", u"<KVBv1>"_qs + c.container + u"</KVBv1>"_qs));
        QString error;
        EXPECT_EQ(db.LoadTree(&error), c.error == nullptr);
        EXPECT_EQ(error, c.error ? QString::fromLatin1(c.error) : QString());
    }
    CGDB db;
    EXPECT_FALSE(db.LoadApp(u"app", u"<SETUPS/>"_qs)) << "not an app document";

    ASSERT_TRUE(db.LoadApp(u"app", u"<KVBv1><CONTAINER><NAME/><INPUTS><VARIABLE NAME=\"NoId\"/>"
                                   u"<VARIABLE NAME=\"Zero\" ID=\"0\"/></INPUTS></CONTAINER></KVBv1>"_qs));
    ASSERT_TRUE(db.LoadTree());
    ASSERT_EQ(db.PinIndex().size(), 1u) << "a pin without ID is not indexed";
    // ID 0 is indexed like any other ID; only a missing ID keeps a pin out of the index.
    EXPECT_EQ(db.PinIndex().at(0)->name, u"Zero"_qs);
}

// The deepest tree a database loads is named pin by pin from its parent links; deeper trees, built
// by hand, are walked and destroyed without recursion.
TEST(CGDB, DeepNestingDoesNotExhaustTheStack)
{
    // Builds kMaxDepth containers. Each has a 1000-character name and one input pin with ID 100
    // plus its depth, and the bottom one holds a code block with pin Deep (ID 5).
    const int loadable = CGDBContainer::kMaxDepth;
    const QString longName(1000, u'N');
    QString text = u"<KVBv1>"_qs;
    for (int i = 0; i < loadable; ++i)
        text += u"<CONTAINER><NAME>C%1%2</NAME><INPUTS>%3</INPUTS>"_qs.arg(i).arg(longName).arg(
            Variable(u"P%1"_qs.arg(i), 100 + i));
    text += u"<CODEBLOCK><NAME>B</NAME><INPUTS>"_qs + Variable(u"Deep"_qs, 5) + u"</INPUTS></CODEBLOCK>"_qs;
    for (int i = 0; i < loadable; ++i)
        text += u"</CONTAINER>"_qs;
    text += u"</KVBv1>"_qs;
    CGDB loaded;
    ASSERT_TRUE(loaded.LoadApp(u"app", text));
    ASSERT_TRUE(loaded.LoadTree());
    const CGDBPinNames names(loaded);
    // The root's own name never appears: every display name starts with Main, and the path below
    // it runs from C1 onward.
    QString path = u"Main"_qs;
    for (int i = 1; i < loadable; ++i)
        path += u".C%1"_qs.arg(i) + longName;
    QString name;
    // CGDBPinNames and CGDB::PinDisplayName must agree, even for the deepest pin.
    ASSERT_TRUE(names.PinDisplayName(5, name));
    EXPECT_EQ(name, path + u".B.Deep"_qs);
    ASSERT_TRUE(loaded.PinDisplayName(5, name));
    EXPECT_EQ(name, path + u".B.Deep"_qs);
    ASSERT_TRUE(names.PinDisplayName(100, name));
    EXPECT_EQ(name, u"Main.P0"_qs);
    ASSERT_TRUE(names.PinDisplayName(102, name));
    EXPECT_EQ(name, u"Main.C1"_qs + longName + u".C2"_qs + longName + u".P2"_qs);
    EXPECT_FALSE(names.PinDisplayName(99, name));

    // A tree deeper than any load allows is built by hand, with 100,000 containers below a
    // nameless root.
    constexpr int depth = 100000;
    auto root = std::make_unique<CGDBContainer>();
    CGDBContainer* deepest = root.get();
    for (int i = 0; i < depth; ++i) {
        deepest->containers.push_back(std::make_unique<CGDBContainer>());
        deepest = deepest->containers.back().get();
        deepest->name = u"C%1"_qs.arg(i);
    }
    deepest->codeBlocks.push_back(std::make_unique<CGDBCodeBlock>());
    deepest->codeBlocks.back()->name = u"B"_qs;
    auto pin = std::make_unique<CGDBPin>();
    pin->name = u"Deep"_qs;
    pin->id = 5;
    pin->hasId = true;
    const CGDBPin* deepPin = pin.get();
    deepest->codeBlocks.back()->inputs.push_back(std::move(pin));
    CGDBPinIndex index;
    // Collecting, searching with Contains and listing must each work at this depth.
    root->CollectPins(index);
    EXPECT_EQ(index.at(5), deepPin);
    QStringList path2;
    ASSERT_TRUE(root->Contains(deepPin, path2));
    // The path holds each of the 100,000 container names below the root plus the code block's
    // name, but not the root's name.
    EXPECT_EQ(path2.size(), depth + 1);
    EXPECT_EQ(path2.last(), u"B"_qs);
    std::vector<const CGDBPin*> pins;
    root->ListPins(pins);
    // The only pin is in a code block, and ListPins does not report code blocks' pins.
    EXPECT_TRUE(pins.empty());
    root.reset(); // destroys the tree without recursing
}
