/*
 * Loads a baseline, an XML file of RULE elements, and judges machines against it. Load reads and
 * decodes the bytes, then hands the text to Parse, which parses it with a document subclass that
 * records each element's line and reads every RULE through CRuleReader. Any error stops the load
 * with a "source: line N: reason" message. Rules and path are replaced only when the whole text
 * reads. Check and AlreadyMeets set aside machines with nothing known, then use the first rule in
 * file order whose Matches accepts the machine.
 */
#include "machines/CBaseline.h"

#include "base/CGXml.h"
#include "base/CGXmlLexer.h"
#include "machines/CMachine.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

constexpr int kErrorSize = 512;
constexpr qint64 kMaxFileSize = 4 * 1024 * 1024; // a baseline is a page of rules, not a data dump

// The document, remembering the line each element and attribute began on.
class CBaselineDocument : public CGXml
{
public:
    int LineOf(const CGXmlNode& node) const { return lines.value(node.GetName().data(), 0); }

protected:
    int ElementHook(QStringView name, CGXmlLexer& lexer, CGXmlNode*, QString&, int) override
    {
        lines.insert(name.data(), lexer.Line());
        return 0;
    }

private:
    // Keyed by character pointer, not by text, so two elements with the same name keep separate
    // lines.
    QHash<const QChar*, int> lines;
};

// A strict dotted address: four numbers of 0 to 255.
bool ReadAddress(QStringView text, CIpAddress& address)
{
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    uint32_t value = 0;
    for (QStringView part : parts) {
        bool ok = false;
        const uint number = part.toUInt(&ok);
        if (!ok || part.isEmpty() || part.size() > 3 || number > 255)
            return false;
        // Parts are shifted in left to right, which gives the host-order value.
        value = (value << 8) | number;
    }
    address = CIpAddress(value);
    return true;
}

bool ReadRange(QStringView text, CBaselineRule::AddressRange& range)
{
    // The forms are tried in order: a dash range with first not above last, then address/bits,
    // then a single address. A text containing a dash is never read as the other two forms.
    if (const qsizetype dash = text.indexOf(u'-'); dash >= 0)
        return ReadAddress(text.left(dash), range.first) && ReadAddress(text.mid(dash + 1), range.last) &&
               range.first.Value() <= range.last.Value();
    if (const qsizetype slash = text.indexOf(u'/'); slash >= 0) {
        bool ok = false;
        const uint bits = text.mid(slash + 1).toUInt(&ok);
        if (!ok || bits > 32 || !ReadAddress(text.left(slash), range.first))
            return false;
        const uint32_t mask = bits == 0 ? 0 : ~uint32_t(0) << (32 - bits);
        range.first = CIpAddress(range.first.Value() & mask);
        range.last = CIpAddress(range.first.Value() | ~mask);
        return true;
    }
    if (!ReadAddress(text, range.first))
        return false;
    range.last = range.first;
    return true;
}

QStringList Items(const QString& text)
{
    // Splits on any run of white space or commas and drops empty pieces, so "K101, K202" gives two
    // items.
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

class CRuleReader
{
public:
    CRuleReader(const CBaselineDocument& document, const QString& source) : document(document), source(source)
    {
    }

    bool Read(const CGXmlNode& node, CBaselineRule& rule)
    {
        rule.line = document.LineOf(node);
        bool match = false;
        bool wants = false;
        for (const CGXmlNode* child = node.GetFirstChild(); child; child = child->GetNext()) {
            const QStringView name = child->GetName();
            // NAME may appear more than once; the last one wins. A repeated MATCH or WANTS fails
            // instead.
            if (name == u"NAME") {
                rule.name = child->GetText().toString().trimmed();
            } else if (name == u"MATCH") {
                if (match)
                    return Fail(*child, QStringLiteral("a rule has one MATCH"));
                match = true;
                if (!ReadMatch(*child, rule))
                    return false;
            } else if (name == u"WANTS") {
                if (wants)
                    return Fail(*child, QStringLiteral("a rule has one WANTS"));
                wants = true;
                if (!ReadWants(*child, rule))
                    return false;
            } else {
                return Fail(*child, QStringLiteral("RULE takes NAME, MATCH and WANTS, not %1").arg(name));
            }
        }
        return true;
    }

    QString error;

private:
    bool Fail(const CGXmlNode& node, const QString& reason)
    {
        error = QStringLiteral("%1: line %2: %3").arg(source).arg(document.LineOf(node)).arg(reason);
        return false;
    }

    // The value of a condition or state: its text, trimmed; an empty one is refused.
    bool Value(const CGXmlNode& node, QString& value)
    {
        if (node.HasElementChildren())
            return Fail(node, QStringLiteral("%1 holds a value, not elements").arg(node.GetName()));
        // simplified trims the ends and collapses inner white space, so "  5v3r1  " becomes
        // "5v3r1".
        value = node.GetText().toString().simplified();
        if (value.isEmpty())
            return Fail(node, QStringLiteral("%1 is empty").arg(node.GetName()));
        return true;
    }

    bool ReadMatch(const CGXmlNode& match, CBaselineRule& rule)
    {
        for (const CGXmlNode* child = match.GetFirstChild(); child; child = child->GetNext()) {
            const QStringView name = child->GetName();
            QString value;
            // The value check comes before the name check, so an empty element with an unknown
            // name is reported as empty, not as unknown.
            if (!Value(*child, value))
                return false;
            if (name == u"BOARD") {
                for (const QString& item : Items(value)) {
                    const int model = BoardModel(item);
                    if (model < 0)
                        return Fail(
                            *child,
                            QStringLiteral("BOARD %1 is not K101, K202, K303, RPI or CONTROLLER").arg(item));
                    // Boards accumulate, repeats included, and a later APPLICATION replaces an
                    // earlier one.
                    rule.boardModels << model;
                }
            } else if (name == u"APPLICATION") {
                rule.application = CBaselineRule::ApplicationName(value);
            } else if (name == u"ADDRESSES") {
                for (const QString& item : Items(value)) {
                    CBaselineRule::AddressRange range;
                    if (!ReadRange(item, range))
                        return Fail(*child, QStringLiteral("%1 is not an address, a range first-last or "
                                                           "address/bits")
                                                .arg(item));
                    rule.addresses << range;
                }
            } else if (name == u"SYSTEMIDS") {
                for (const QString& item : Items(value))
                    rule.systemIds.insert(item);
            } else {
                return Fail(*child, QStringLiteral("MATCH takes BOARD, APPLICATION, ADDRESSES and SYSTEMIDS, "
                                                   "not %1")
                                        .arg(name));
            }
        }
        return true;
    }

    bool ReadWants(const CGXmlNode& wants, CBaselineRule& rule)
    {
        // Major, minor and build numbers with an optional suffix after a dash. For example,
        // "5v3r1-R" gives 5, 3, 1 and "R", and "5v3r1" gives an empty suffix.
        static const QRegularExpression firmware(
            QStringLiteral("^(\\d{1,4})v(\\d{1,4})r(\\d{1,4})(?:-(\\S{1,255}))?$"));
        for (const CGXmlNode* child = wants.GetFirstChild(); child; child = child->GetNext()) {
            const QStringView name = child->GetName();
            QString value;
            if (!Value(*child, value))
                return false;
            if (name == u"FIRMWARE") {
                const QRegularExpressionMatch found = firmware.match(value);
                if (!found.hasMatch())
                    return Fail(
                        *child,
                        QStringLiteral("FIRMWARE %1 is not a version such as 5v3r1-R or 5v3r1").arg(value));
                rule.firmware = CBaselineRule::Firmware{found.captured(1).toInt(), found.captured(2).toInt(),
                                                        found.captured(3).toInt(), found.captured(4)};
            } else if (name == u"IOFIRMWARE") {
                rule.ioFirmware = value;
            } else if (name == u"APPLICATION") {
                rule.wantedApplication = CBaselineRule::ApplicationName(value);
            } else if (name == u"APPVERSION") {
                rule.appVersion = value;
            } else if (name == u"DATASET") {
                rule.dataset = value;
            } else {
                return Fail(*child,
                            QStringLiteral("WANTS takes FIRMWARE, IOFIRMWARE, APPLICATION, APPVERSION "
                                           "and DATASET, not %1")
                                .arg(name));
            }
        }
        return true;
    }

    static int BoardModel(const QString& text)
    {
        // Case does not matter, so "rpi" reads as BoardRpi. CONTROLLER maps to BoardNone.
        const QString upper = text.toUpper();
        if (upper == u"K101")
            return CMachine::BoardK101;
        if (upper == u"K202")
            return CMachine::BoardK202;
        if (upper == u"K303")
            return CMachine::BoardK303;
        if (upper == u"RPI")
            return CMachine::BoardRpi;
        if (upper == u"CONTROLLER")
            return CMachine::BoardNone;
        return -1;
    }

    const CBaselineDocument& document;
    QString source;
};

// The line of a position in the text.
int LineAt(const QString& text, qsizetype position)
{
    return 1 + int(QStringView(text).left(qMax<qsizetype>(position, 0)).count(u'\n'));
}

// The reader's message "folder\file Error (Line 3): what" as "file: line 3: what". The reader names no line
// when the text is not XML at all or ends inside an element.
QString ReaderError(const QString& source, const QString& text, const QString& message)
{
    // Takes the line number and the text after the colon from the reader's message and drops
    // whatever path prefix came before.
    static const QRegularExpression located(QStringLiteral("Error \\([Ll]ine (\\d+)\\): (.*)$"));
    const QRegularExpressionMatch found = located.match(message);
    if (found.hasMatch())
        return QStringLiteral("%1: line %2: %3").arg(source, found.captured(1), found.captured(2));
    if (!text.trimmed().startsWith(u'<'))
        return QStringLiteral("%1: line 1: not XML").arg(source);
    // For text that starts with '<' but gave no located message, the line reported is the last one
    // in the text.
    return QStringLiteral("%1: line %2: an element is not closed before the end, or the file is not XML")
        .arg(source)
        .arg(LineAt(text, text.size()));
}

} // namespace

bool CBaseline::Load(const QString& file, QString& error)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the baseline %1: %2").arg(file, input.errorString());
        return false;
    }
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (input.size() > kMaxFileSize) {
        error = QStringLiteral("%1 is not a baseline: it is larger than %2 MiB")
                    .arg(file)
                    .arg(kMaxFileSize >> 20);
        return false;
    }
    const QByteArray bytes = input.readAll();
    // UTF-8, or the local 8-bit code page for a file that is not.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // Any invalid UTF-8 sequence makes the whole file decode again as windows-1252, not just the
    // bad bytes.
    if (utf8.hasError())
        text = QStringDecoder("windows-1252").decode(bytes);
    if (!Parse(file, text, error))
        return false;
    // Replaces the source name that Parse stored with the absolute path, and only after a
    // successful parse.
    path = QFileInfo(file).absoluteFilePath();
    return true;
}

bool CBaseline::Parse(const QString& sourceName, const QString& text, QString& error)
{
    // A text of only white space is refused before the XML reader sees it.
    if (text.trimmed().isEmpty()) {
        error = QStringLiteral("%1: the file is empty").arg(sourceName);
        return false;
    }
    CBaselineDocument document;
    QString readerError;
    const int result = document.ParseText(sourceName, text, readerError, kErrorSize);
    if (result != XmlOk) {
        error = ReaderError(sourceName, text, readerError);
        return false;
    }
    const CGXmlNode* root = document.GetRoot();
    // The line is that of the first "<NAME" in the text, or 1 when there is no root or no such
    // text is found.
    if (!root || root->GetName() != u"BASELINE") {
        error = QStringLiteral("%1: line %2: the root element is %3, not BASELINE")
                    .arg(sourceName)
                    .arg(root ? LineAt(text, text.indexOf(u'<' + root->GetName().toString())) : 1)
                    .arg(root ? root->GetName().toString() : QString());
        return false;
    }
    QList<CBaselineRule> read;
    CRuleReader reader(document, sourceName);
    for (const CGXmlNode* child = root->GetFirstChild(); child; child = child->GetNext()) {
        // Any element other than RULE at the top level fails the whole load.
        if (child->GetName() != u"RULE") {
            error = QStringLiteral("%1: line %2: BASELINE holds RULE elements, not %3")
                        .arg(sourceName)
                        .arg(document.LineOf(*child))
                        .arg(child->GetName());
            return false;
        }
        CBaselineRule rule;
        if (!reader.Read(*child, rule)) {
            error = reader.error;
            return false;
        }
        // An unnamed rule is numbered by its position, so an unnamed third rule becomes "rule 3".
        if (rule.name.isEmpty())
            rule.name = QStringLiteral("rule %1").arg(read.size() + 1);
        read << rule;
    }
    if (read.isEmpty()) {
        error = QStringLiteral("%1: the baseline has no RULE").arg(sourceName);
        return false;
    }
    // Assigned only at the end, so any failure above leaves the rules and path of the earlier
    // baseline in place.
    rules = read;
    path = sourceName;
    return true;
}

const CBaselineRule* CBaseline::RuleFor(const CMachine& machine) const
{
    // The first match in file order wins, and later rules that would also match are never
    // consulted.
    for (const CBaselineRule& rule : rules) {
        if (rule.Matches(machine))
            return &rule;
    }
    return nullptr;
}

bool CBaseline::IsUnknown(const CMachine& machine)
{
    // A machine that answered is known even when it told nothing of itself: what its rule wants is then
    // unknown on the machine, and it differs.
    return machine.answerState != CMachine::AnswerAnswered && machine.systemId.isEmpty() &&
           machine.hostName.isEmpty() && machine.config.isEmpty() && machine.fwMajor < 0;
}

CCompliance CBaseline::Check(const CMachine& machine) const
{
    CCompliance result;
    if (IsUnknown(machine)) {
        result.state = CCompliance::State::Unknown;
        return result;
    }
    const CBaselineRule* rule = RuleFor(machine);
    if (!rule)
        return result;
    return rule->Check(machine);
}

bool CBaseline::AlreadyMeets(const CMachine& machine, CCompliance::Aspect aspect) const
{
    if (IsUnknown(machine))
        return false;
    const CBaselineRule* rule = RuleFor(machine);
    // Gives false when the machine is unknown, no rule applies, the rule states nothing for the
    // aspect, or the machine differs in it.
    return rule && rule->States(aspect) && !rule->Check(machine).Differs(aspect);
}
