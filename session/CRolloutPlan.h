#pragma once

#include <QString>

// How a staged rollout serves the machines of a run: in batches (each started when the one before has
// ended), stopping once the failures so far reach a limit. Both are given as a count ("5") or a share of
// the run's machines ("10%", rounded up, at least one machine).
class CRolloutPlan
{
public:
    struct Amount
    {
        int value = 0; // 0: not given
        bool percent = false;

        bool IsSet() const { return value > 0; }
        // The count for a run of `machines` machines; 0 when not given.
        int Of(int machines) const;
    };

    // "N" (1 to 1,000,000) or "N%" (1 to 100); false for anything else.
    static bool ReadAmount(const QString& text, Amount& amount);

    Amount batch;
    Amount maxFailures;
    bool pause = false; // wait for the operator between batches

    // How many machines each batch holds: all of them without --batch.
    int BatchSize(int machines) const;
    // How many failures stop the run; 0: none do.
    int FailureLimit(int machines) const { return maxFailures.Of(machines); }
    // The row text of a machine the stopped run never started.
    static QString SkippedText(int failures);
};
