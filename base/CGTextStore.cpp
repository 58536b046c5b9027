/*
 * Manages a chain of fixed-size blocks that Store and Append copy text into, each copy followed by
 * a zero terminator. Append records its text as segments and extends the last one in place when it
 * can, so GetText can join them in order. Clear frees every block and forgets the segments.
 */
#include "base/CGTextStore.h"

#include <cstring>

CGTextStore::~CGTextStore()
{
    Clear();
}

CGTextStore::Block* CGTextStore::Reserve(qsizetype units)
{
    if (units > kBlockUnits)
        return nullptr;
    // A block that lacks room keeps its unused tail, and a new block becomes newest.
    if (!newest || newest->used + units > kBlockUnits) {
        Block* block = new Block;
        block->older = newest;
        newest = block;
    }
    return newest;
}

QStringView CGTextStore::Store(QStringView text)
{
    Block* block = Reserve(text.size() + 1);
    if (!block)
        return QStringView();
    char16_t* copy = block->units + block->used;
    if (!text.isEmpty())
        std::memcpy(copy, text.utf16(), size_t(text.size()) * sizeof(char16_t));
    copy[text.size()] = 0;
    block->used += text.size() + 1;
    return QStringView(copy, text.size());
}

void CGTextStore::Append(QStringView text)
{
    if (text.isEmpty())
        return;
    const qsizetype n = text.size();
    char16_t* at = nullptr;
    // Continue the last run when it still ends at the newest block's terminator and there is room.
    if (!segments.empty() && newest) {
        Segment& last = segments.back();
        char16_t* terminator = newest->units + newest->used - 1;
        // The run continues only if nothing was stored after it; the new text overwrites the old
        // terminator, so used grows by n, not n + 1. Example: "ab" then "cd" in an empty store
        // give one segment of length 4 with used 5.
        if (last.data + last.length == terminator && newest->used + n <= kBlockUnits) {
            at = terminator;
            last.length += n;
            newest->used += n;
        }
    }
    if (!at) {
        Block* block = Reserve(n + 1);
        if (!block)
            return;
        at = block->units + block->used;
        segments.push_back({at, n});
        block->used += n + 1;
    }
    std::memcpy(at, text.utf16(), size_t(n) * sizeof(char16_t));
    at[n] = 0;
    appendedLength += n;
}

QString CGTextStore::GetText() const
{
    QString text;
    text.reserve(appendedLength);
    for (const Segment& segment : segments)
        text.append(QStringView(segment.data, segment.length));
    return text;
}

void CGTextStore::Clear()
{
    while (newest) {
        Block* older = newest->older;
        delete newest;
        newest = older;
    }
    segments.clear();
    appendedLength = 0;
}
