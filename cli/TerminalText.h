#pragma once

#include <QString>
#include <QStringView>
#include <cstdio>

// Every line tovictl prints to a terminal or a file goes through here. Text from machines and files (host
// names, system IDs, status and parser messages, section texts) may carry control characters: a screen
// clear, colours, a carriage return that overwrites a row, a bidirectional override that reorders what
// is shown. Each such character is written as a visible escape instead ("\x1B", "\u202E").
namespace TerminalText {

// Whether the character is written escaped: C0 controls, DEL, C1 controls, the bidirectional marks,
// embeddings, overrides and isolates, the line and paragraph separators, and a surrogate without its pair.
bool NeedsEscape(char32_t c);

// One line: every character that needs it escaped, line breaks and tabs included.
QString Line(QStringView text);
// A text of several lines: line breaks ("\n", "\r\n") and tabs stay, everything else that needs it is
// escaped (a lone "\r" included).
QString Lines(QStringView text);

// Writes Line(text) and a line break in UTF-8, and flushes.
void Print(std::FILE* stream, QStringView text);
// Writes Lines(text) in UTF-8 as it is (no line break added), and flushes.
void PrintLines(std::FILE* stream, QStringView text);
// "tovictl: " and the message on standard error, as Print.
void Error(QStringView message);

} // namespace TerminalText
