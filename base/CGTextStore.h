#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// A growable chain of text blocks, newest first. It pools the names and texts set on documents
// through the interface (Store) and collects a writer's output (Append). Stored texts never move.
class CGTextStore
{
public:
    static constexpr qsizetype kBlockUnits = 131072;

    CGTextStore() = default;
    ~CGTextStore();
    CGTextStore(const CGTextStore&) = delete;
    CGTextStore& operator=(const CGTextStore&) = delete;

    // Copies the text (with a terminator) and returns the stable copy; a null view when the text
    // cannot fit even an empty block.
    QStringView Store(QStringView text);
    // Appends to the buffered content; a text that cannot fit an empty block is dropped.
    void Append(QStringView text);
    // All appended content, oldest block first.
    QString GetText() const;
    qsizetype GetLength() const { return appendedLength; }
    void Clear();

private:
    struct Block
    {
        Block* older = nullptr;
        qsizetype used = 0;
        char16_t units[kBlockUnits];
    };
    struct Segment
    {
        char16_t* data;
        qsizetype length;
    };
    Block* Reserve(qsizetype units);

    Block* newest = nullptr;
    std::vector<Segment> segments; // the appended content, one run per block it occupies
    qsizetype appendedLength = 0;
};
