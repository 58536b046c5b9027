#pragma once

#include <QString>
#include <QStringList>

// What a baseline says of one machine: "ok", "no rule", "not seen yet", or what differs, each difference
// naming what the machine runs and what its rule wants ("firmware 5v2r14-R, wants 5v3r1-R").
struct CCompliance
{
    enum class State
    {
        Ok,
        Differs,
        NoRule,
        Unknown, // nothing known of the machine yet: it has not answered
    };
    // The parts of a machine a rule states; a fleet command skips a machine whose parts it sends comply.
    enum Aspect : unsigned
    {
        Firmware = 1,
        IoFirmware = 2,
        Application = 4, // name, version and dataset
    };

    State state = State::NoRule;
    QStringList differences;
    unsigned differing = 0; // Aspect bits
    QString ruleName;

    bool Differs() const { return state == State::Differs; }
    bool Differs(Aspect aspect) const { return state == State::Differs && (differing & aspect); }
    // The cell text of the Compliance column and of tovictl compliance.
    QString Text() const;
    // "ok", "differs", "no rule" or "unknown", for JSON and CSV.
    QString StateText() const;
};
