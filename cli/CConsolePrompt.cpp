#include "cli/CConsolePrompt.h"

#include <cstdio>

void CConsolePrompt::ShowMessage(const QString& text, Icon icon)
{
    const char* kind = icon == Icon::Error ? "error: " : icon == Icon::Warning ? "warning: " : "";
    std::fprintf(stderr, "tovictl: %s%s\n", kind, qPrintable(text));
}

bool CConsolePrompt::Confirm(const QString& text)
{
    std::fprintf(stderr, "tovictl: %s %s\n", qPrintable(text), answer ? "yes" : "no");
    return answer;
}
