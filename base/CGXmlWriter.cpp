/*
 * Collects XML text in `pending` and hands it to either a CGTextStore or, converted to CR LF and
 * UTF-8, to the device. Calls go StartElement, WriteAttribute as needed, EndStartTag, then content
 * and EndElement. `openElements` holds the names still to close, `depth` sets the indentation, and
 * `state` decides whether the next tag starts a new line.
 */
#include "base/CGXmlWriter.h"

#include "base/CGTextStore.h"
#include "base/CGXml.h"

#include <QIODevice>

namespace {
// Output is handed to the store or file in pieces well below a store block.
constexpr qsizetype kFlushThreshold = 32768;
} // namespace

CGXmlWriter::CGXmlWriter(QIODevice* file, bool unformatted) : file(file), unformatted(unformatted) {}

CGXmlWriter::CGXmlWriter(CGTextStore& store, bool unformatted) : store(&store), unformatted(unformatted) {}

CGXmlWriter::~CGXmlWriter()
{
    Flush();
}

void CGXmlWriter::Put(QStringView text)
{
    // Other methods append to `pending` directly and skip this check until their next Put, so
    // `pending` can pass the threshold before it is flushed.
    pending.append(text);
    if (pending.size() >= kFlushThreshold)
        Flush();
}

void CGXmlWriter::PutEscaped(QStringView text)
{
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QStringView entity;
        switch (text[i].unicode()) {
        case u'<':
            entity = u"&lt;";
            break;
        case u'>':
            entity = u"&gt;";
            break;
        case u'&':
            entity = u"&amp;";
            break;
        case u'\'':
            entity = u"&apos;";
            break;
        case u'"':
            entity = u"&quot;";
            break;
        default:
            continue;
        }
        // Example: for "a<b", "a" and "&lt;" are appended here and the tail "b" goes through Put,
        // which also checks the threshold.
        pending.append(text.mid(plain, i - plain));
        pending.append(entity);
        plain = i + 1;
    }
    Put(text.mid(plain));
}

bool CGXmlWriter::Flush()
{
    if (pending.isEmpty())
        return !failed;
    if (store) {
        for (qsizetype at = 0; at < pending.size(); at += kFlushThreshold)
            store->Append(QStringView(pending).mid(at, kFlushThreshold));
    } else if (file && !failed) {
        // Files get CR LF for every line feed; a CR LF already written stays as it is.
        QString lines;
        lines.reserve(pending.size() + pending.size() / 16);
        for (const QChar c : std::as_const(pending)) {
            if (c == u'\n' && !lastWasCarriageReturn)
                lines.append(u'\r');
            lines.append(c);
            // This is kept across flushes, so a CR that ends one flush and an LF that starts the
            // next still stay a single CR LF.
            lastWasCarriageReturn = c == u'\r';
        }
        const QByteArray bytes = lines.toUtf8();
        // After a short or failed write, later file output is dropped, but `pending` is still
        // cleared each time.
        if (file->write(bytes) != bytes.size())
            failed = true;
    }
    pending.clear();
    return !failed;
}

void CGXmlWriter::LineBreak()
{
    pending.append(u"\r\n");
    pending.append(QString(std::max(depth, 0), u' '));
}

void CGXmlWriter::LineBreakIfDue()
{
    // There is no break before the first element or while a start tag is still open. Once it is
    // closed, or once an element has ended, each new element goes on its own line.
    if (!unformatted && (state == State::InContent || state == State::AfterEnd))
        LineBreak();
}

void CGXmlWriter::StartElement(QStringView name)
{
    LineBreakIfDue();
    pending.append(u'<');
    Put(name);
    openElements.append(name.toString());
    state = State::StartTagOpen;
}

void CGXmlWriter::EndStartTag(bool empty)
{
    if (openElements.isEmpty())
        return;
    if (empty) {
        // "</>" would read as an end tag: an element without a name keeps a space before the slash.
        Put(openElements.last().isEmpty() ? u" />" : u"/>");
        openElements.removeLast();
        state = State::AfterEnd;
    } else {
        Put(u">");
        ++depth;
        state = State::InContent;
    }
}

void CGXmlWriter::WriteAttribute(QStringView name, QStringView value)
{
    pending.append(u' ');
    Put(name);
    if (value.isNull())
        return;
    pending.append(u"=\"");
    PutEscaped(value);
    Put(u"\"");
}

void CGXmlWriter::WriteText(QStringView text)
{
    PutEscaped(text);
}

void CGXmlWriter::EndElement()
{
    if (openElements.isEmpty())
        return;
    // Depth drops before the break so the end tag lines up with its start tag. The break comes
    // only after a child element has ended, so "<a>text</a>" and "<a></a>" stay on one line.
    --depth;
    if (!unformatted && state == State::AfterEnd)
        LineBreak();
    pending.append(u"</");
    pending.append(openElements.takeLast());
    Put(u">");
    state = State::AfterEnd;
}

void CGXmlWriter::EndAll()
{
    while (!openElements.isEmpty())
        EndElement();
}

void CGXmlWriter::WriteElement(QStringView name, QStringView text)
{
    LineBreakIfDue();
    pending.append(u'<');
    pending.append(name);
    // Only the text is escaped, not the name. Nothing goes on `openElements`, so depth and
    // EndElement are unaffected.
    if (text.isEmpty()) {
        Put(u"/>");
    } else {
        pending.append(u'>');
        PutEscaped(text);
        pending.append(u"</");
        pending.append(name);
        Put(u">");
    }
    state = State::AfterEnd;
}

void CGXmlWriter::WriteElement(QStringView name, int value)
{
    WriteElement(name, QString::number(value));
}

void CGXmlWriter::WriteElementUnsigned(QStringView name, unsigned long value)
{
    WriteElement(name, QString::number(value));
}

bool CGXmlWriter::Compact(QStringView rootName)
{
    // Only a store can be read back, and only when every element is closed, so it holds a whole
    // document.
    if (!store || !openElements.isEmpty())
        return false;
    Flush();
    CGXml document;
    QString error;
    // A failed parse returns before Clear, so the store keeps the text as written.
    if (document.ParseText(u"compact", store->GetText(), error, 256, rootName) != XmlOk)
        return false;
    document.GetRoot()->ConvertLeavesToAttributes();
    depth = 0;
    state = State::Initial;
    store->Clear();
    document.Write(*this);
    Flush();
    return true;
}
