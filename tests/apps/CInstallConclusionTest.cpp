#include "apps/CInstallConclusion.h"

#include "platform/CTextLogSink.h"

#include <gtest/gtest.h>

#include "TestPrinters.h"

// A report's last line says how the install ended, from the row's last text: the restart proof's, the
// install's own, or a failure.
TEST(CInstallConclusion, ReportEndsWithTheOutcome)
{
    const struct
    {
        bool failed;
        const char16_t* row;
        const char16_t* line;
    } cases[] = {
        {false, u"Ok. Running Press 2.0.", u"Result: installed, running Press 2.0"},
        {false, u"App Installed. Restarted.", u"Result: installed, restarted"},
        {false, u"App Installed. Restarted and cleared totals.",
         u"Result: installed, restarted and cleared totals"},
        {false, u"Back, version not checked", u"Result: installed, back, version not checked"},
        {true, u"Invalid application type (runcode mismatch)",
         u"Result: failed: Invalid application type (runcode mismatch)"},
        {true, u"Still runs Press 1.0", u"Result: failed: Still runs Press 1.0"},
        {true, u"", u"Result: failed: no status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.row).toStdString());
        EXPECT_EQ(CInstallConclusion::ResultLine(c.failed, QString::fromUtf16(c.row)),
                  QString::fromUtf16(c.line));
    }

    // Written to the log whole, with its line breaks; the journal's copy has plain ones.
    CTextLogSink log;
    CInstallConclusion conclusion(CInstallReport(&log), u"Install Report\r\n\r\n"_qs);
    EXPECT_EQ(conclusion.Conclude(false, u"Ok. Running Press 2.0."_qs),
              u"Install Report\n\nResult: installed, running Press 2.0\n"_qs);
    EXPECT_EQ(log.Text(), u"Install Report\r\n\r\nResult: installed, running Press 2.0\r\n"_qs);
}
