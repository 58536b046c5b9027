#pragma once

#include <QString>
#include <QStringView>

// MD5 digest (RFC 1321) of the text's UTF-8 bytes as lower-case hexadecimal, two digits per byte,
// at most maxDigits digits (32 for the whole digest). The empty text gives the empty text, not the
// digest of nothing; so does a digest the crypto library refuses to compute.
QString Md5Hex(QStringView text, int maxDigits = 32);

// True when the text holds a character that is neither a letter nor a decimal digit nor one of
// space, '-' and '_'. UTF-16 code units are classified one by one, so a surrogate counts as invalid.
bool HasInvalidNameCharacter(QStringView text);

// True for the characters that change how the text around them is displayed without showing
// themselves: C0 and C1 controls, DEL, and the bidirectional marks, embeddings, overrides and isolates
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), which can make a name show with another
// extension or a line show other text.
bool IsHiddenControl(char32_t c);

// Whether VisibleText writes the character as a mark: the hidden controls, the line and paragraph separators
// (a line breaks where none should be) and surrogates that come without their pair.
bool NeedsVisibleMark(char32_t c);

// How VisibleText writes a character that needs a mark.
enum class VisibleMarks
{
    CodePoint, // "⟨U+202E⟩", for windows and pages
    Escape,    // "\u202E", "\x1B", for terminals and logs
};

// Whether VisibleText keeps the layout of a text of several lines.
enum class VisibleLayout
{
    OneLine, // every character that needs it marked, line breaks and tabs included
    Lines,   // line breaks ("\n", "\r\n") and tabs stay; a lone "\r" is marked
};

// Device text made visible: each character that would act on the text around it instead of showing itself
// (a bidirectional override that reverses a name, a carriage return that overwrites a line) written as a
// mark, so that what a reader sees is what the device sent.
QString VisibleText(QStringView text, VisibleMarks marks = VisibleMarks::CodePoint,
                    VisibleLayout layout = VisibleLayout::OneLine);

// VisibleText between the first-strong isolate and the pop directional isolate (U+2068, U+2069): a text of
// a right-to-left script keeps its own direction without moving the text around it, in a widget that
// lays out a text with Unicode's bidirectional algorithm.
QString IsolatedText(QStringView text);
