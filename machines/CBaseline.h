#pragma once

#include "machines/CBaselineRule.h"
#include "machines/CCompliance.h"

#include <QList>
#include <QString>

class CMachine;

// What each kind of machine should run: an ordered list of rules, the first that matches a machine
// applying to it. Read from a baseline file of the program's XML dialect:
//
//   <BASELINE>
//    <RULE NAME="Presses on line 2">
//     <MATCH BOARD="K202" APPLICATION="Press" ADDRESSES="198.18.1.0/24"/>
//     <WANTS FIRMWARE="5v3r1-R" IOFIRMWARE="HW 1.2 SW 3.4" APPLICATION="Press" APPVERSION="2.0"
//            DATASET="Line2"/>
//    </RULE>
//    <RULE NAME="Everything else"><WANTS><FIRMWARE>5v3r1-R</FIRMWARE></WANTS></RULE>
//   </BASELINE>
//
// As everywhere in the dialect, a value may be an attribute or a child element. MATCH takes BOARD (K101,
// K202, K303, RPI or CONTROLLER, several separated by spaces or commas), APPLICATION, ADDRESSES (addresses,
// ranges "first-last" and "address/bits", separated by spaces or commas) and SYSTEMIDS (separated the
// same way); a rule without MATCH matches every machine. WANTS takes FIRMWARE ("5v3r1-R", or "5v3r1" for
// any suffix), IOFIRMWARE, APPLICATION, APPVERSION and DATASET; a rule without WANTS passes its machines as
// they are. Anything else, an empty value or one that does not read refuses the whole file, naming the line.
class CBaseline
{
public:
    // Reads a baseline file; false with "FILE: line N: reason" (or why it cannot be read), and the baseline
    // left as it was.
    bool Load(const QString& path, QString& error);
    // The same from text; sourceName stands for the file in messages.
    bool Parse(const QString& sourceName, const QString& text, QString& error);

    bool IsEmpty() const { return rules.isEmpty(); }
    const QList<CBaselineRule>& Rules() const { return rules; }
    const QString& Path() const { return path; }

    // The first rule that matches the machine; none when no rule does.
    const CBaselineRule* RuleFor(const CMachine& machine) const;
    CCompliance Check(const CMachine& machine) const;
    // Whether the machine runs what its rule wants in that part: never without a rule, for a rule that
    // states nothing of the part, or for a machine not seen yet. What --skip-current --baseline skips.
    bool AlreadyMeets(const CMachine& machine, CCompliance::Aspect aspect) const;
    // A record known by its address alone that has not answered yet. A machine that answered without a
    // firmware or an application is checked like any other: "firmware unknown, wants 5v3r1-R" differs.
    static bool IsUnknown(const CMachine& machine);

private:
    QList<CBaselineRule> rules;
    QString path;
};
