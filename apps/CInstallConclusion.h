#pragma once

#include "apps/CInstallReport.h"
#include "session/CJobEpilogue.h"

#include <QString>

// The end of one machine's install report: once the machine's outcome is known (after its restart proof,
// where there is one), the report gets its "Result: ..." line and goes to the report's sink whole, so that
// the reports of machines served at once never mix; the same text is kept with the machine's journal record.
class CInstallConclusion : public CJobEpilogue
{
public:
    // `text`: the report so far, with CR LF line breaks.
    CInstallConclusion(CInstallReport report, QString text) : report(report), text(std::move(text)) {}

    QString Conclude(bool failed, const QString& rowText) override;

    // "Result: failed: Invalid application type (runcode mismatch)", "Result: installed, running Press 2.0",
    // "Result: installed, restarted".
    static QString ResultLine(bool failed, const QString& rowText);

private:
    CInstallReport report;
    QString text;
};
