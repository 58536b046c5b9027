#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

class CGTextStore;
class QIODevice;

// A streaming writer of the XML dialect into a file (UTF-8, no byte-order mark, CR LF line ends)
// or into a CGTextStore. Formatted output puts each child element on its own line, indented one
// space per level, with no line break after the last end tag.
class CGXmlWriter
{
public:
    CGXmlWriter(QIODevice* file, bool unformatted);
    CGXmlWriter(CGTextStore& store, bool unformatted);
    ~CGXmlWriter();
    CGXmlWriter(const CGXmlWriter&) = delete;
    CGXmlWriter& operator=(const CGXmlWriter&) = delete;

    void StartElement(QStringView name);
    void EndStartTag(bool empty);
    // A null value writes the name alone.
    void WriteAttribute(QStringView name, QStringView value);
    void WriteText(QStringView text);
    void EndElement();
    void EndAll();
    void WriteElement(QStringView name, QStringView text);
    void WriteElement(QStringView name, int value);
    void WriteElementUnsigned(QStringView name, unsigned long value);

    // Rewrites everything written so far (to a store) with leaf elements turned into attributes.
    bool Compact(QStringView rootName);

    // Sends buffered file output to the device; false when the device refused it.
    bool Flush();
    bool HasFailed() const { return failed; }

private:
    enum class State
    {
        Initial,
        StartTagOpen,
        InContent,
        AfterEnd
    };

    void Put(QStringView text);
    void PutEscaped(QStringView text);
    void LineBreakIfDue();
    void LineBreak();

    QIODevice* file = nullptr;
    CGTextStore* store = nullptr;
    QStringList openElements;
    int depth = 0;
    bool unformatted = false;
    State state = State::Initial;
    QString pending; // text not yet sent to the store or file
    bool failed = false;
    bool lastWasCarriageReturn = false;
};
