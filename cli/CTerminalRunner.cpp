/*
 * Sends each status change of a row to CStatusLines as one line.
 */
#include "cli/CTerminalRunner.h"

CTerminalRunner::CTerminalRunner(std::FILE* stream) : lines(stream)
{
    SetStatusObserver([this](const Row& row) { lines.Show(row); });
}
