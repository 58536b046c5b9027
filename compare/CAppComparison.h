#pragma once

#include "compare/CAppDifference.h"

#include <QString>
#include <array>
#include <vector>

class CAppReading;

// What a comparison looks at.
struct CCompareOptions
{
    QString dataset; // only this dataset's setups; empty: every dataset
    std::array<bool, kDiffGroupCount> groups{true, true, true, true, true};
    bool withSame = false; // list what is equal too (kind Same), for a view that can show everything

    bool Wants(DiffGroup group) const { return groups[size_t(group)]; }
    // Only the one group.
    void Only(DiffGroup group)
    {
        groups.fill(false);
        groups[size_t(group)] = true;
    }
};

// The differences between two applications, A (the older or the reference) and B, grouped in the order
// INFO, Sections, Setups (dataset by dataset), SYSTEM, Pins. A file that does not open and a section that
// does not decode or read are differences of the kind Trouble, so that an incomplete comparison never
// passes for "no difference".
class CAppComparison
{
public:
    struct Result
    {
        std::vector<CAppDifference> differences; // with the equal items when asked for
        bool trouble = false;                    // some part could not be compared

        // No difference (equal items aside).
        bool Same() const;
        // The group's differences (equal items aside).
        int Count(DiffGroup group) const;
    };

    static Result Compare(const CAppReading& a, const CAppReading& b, const CCompareOptions& options = {});

    // Setup values are equal when they are the same number (NaN equals NaN).
    static bool SameValue(double a, double b);
};
