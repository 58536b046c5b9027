/*
 * Parses the XML dialect into a node tree owned by a CGXml document, and writes the tree back.
 * Parse reads the first token, checks the root name, then hands each top-level element to
 * CGXmlParser. The parser walks nested elements and INCLUDEXMLFILE inclusions with an explicit
 * stack of frames instead of recursion, so nesting is bounded by kMaxDepth and not by the call
 * stack. Nodes come from a block arena that Reset frees all at once. Names and texts are views
 * into the lexers' buffers, which the document keeps through its lexer chain. Every error goes
 * through CGXmlSetError, so the first message written is the one the caller sees.
 */
#include "base/CGXml.h"

#include "base/CGTextStore.h"
#include "base/CGXmlLexer.h"
#include "base/CGXmlWriter.h"

#include <string>
#include <vector>

using Token = CGXmlLexer::Token;

namespace {

// The inclusion element's name: its text is a file name, and its end tag must follow once the
// included file has been read.
constexpr QStringView kIncludeName = u"INCLUDEXMLFILE";
// Name of the marker node appended after an inclusion; its text is the included file name as
// written.
constexpr QStringView kIncludedMarker = u"INCLUDEDXMLFILE";
// Longest joined path, in UTF-16 units, that an inclusion may open.
constexpr qsizetype kMaxIncludePath = 1023;

// Exact name comparison, cheap for the common cases: the same slice, or names of different lengths.
inline bool SameName(const char16_t* a, qsizetype aLength, QStringView b)
{
    if (aLength != b.size())
        return false;
    // Pointer equality catches an end tag made from an empty tag, whose name is the same slice the
    // element start returned.
    return a == reinterpret_cast<const char16_t*>(b.data()) ||
           std::char_traits<char16_t>::compare(a, reinterpret_cast<const char16_t*>(b.data()),
                                               size_t(aLength)) == 0;
}

QString Located(const CGXmlLexer& lexer, QStringView lineWord, QStringView what)
{
    return QStringLiteral("%1\\%2 Error (%3 %4): %5")
        .arg(lexer.Directory(), lexer.FileName(), lineWord, QString::number(lexer.Line()), what);
}

} // namespace

void CGXmlSetError(QString& error, int errorSize, const QString& message)
{
    // A message already present is kept, so the innermost failure, which reports first, is the one
    // the caller sees; a size of zero or less turns messages off.
    if (!error.isEmpty() || errorSize <= 0)
        return;
    // Leaves room for errorSize - 1 characters: with errorSize 10, a 30-character message keeps
    // its first 9.
    error = message.left(errorSize - 1);
}

// Builds the tree of one document from its lexers, without recursion: each open element (or
// inclusion in progress) is a frame on an explicit stack.
class CGXmlParser
{
public:
    CGXmlParser(CGXml& document, QString& error, int errorSize)
        : doc(document), error(error), errorSize(errorSize)
    {
    }

    // Reads the content of `element` up to its end tag; false when it fails.
    bool ReadContent(CGXmlNode* element, CGXmlLexer* lexer);

private:
    // One unit of the walk: an element whose content is read from lexer or, when inclusion is set,
    // an included file whose top-level elements go into node.
    struct Frame
    {
        Frame(CGXmlNode* node, CGXmlLexer* lexer, bool first, bool inclusion, QStringView includeName)
            : node(node), lexer(lexer), includeName(includeName), first(first), inclusion(inclusion)
        {
        }
        CGXmlNode* node;
        CGXmlLexer* lexer;
        // The file name of an inclusion, a view into the including lexer's buffer; empty for
        // element frames.
        QStringView includeName;
        // Set while no token of the element's content has been read; an end of input or an error
        // as that first token fails without a message, leaving the report to Unwind or Parse.
        bool first;
        bool inclusion;
    };

    bool StepElement();
    bool StepInclusion();
    bool StartInclusion(Frame& frame);
    bool OpenChild(Frame& frame, CGXmlNode* child);
    void Fail(const QString& message) { CGXmlSetError(error, errorSize, message); }
    void NoMatch(const Frame& frame)
    {
        Fail(Located(*frame.lexer, u"Line",
                     QStringLiteral("No match for element %1").arg(frame.node->GetName())));
    }
    // Unwinds after the top frame failed: its enclosing element reports the child it could not load.
    bool Unwind();
    CGXmlNode* NewElement(const CGXmlLexer& lexer);

    CGXml& doc;
    QString& error;
    int errorSize;
    // Frames from the element ReadContent was given, at the bottom, to the innermost open element
    // or inclusion, at the top.
    std::vector<Frame> stack;
};

CGXmlNode* CGXmlParser::NewElement(const CGXmlLexer& lexer)
{
    CGXmlNode* node = doc.AllocateNode();
    // The name is a slice of the lexer buffer; EmptyTag is kept so the writer can reproduce name/
    // in angle brackets.
    node->Init(&doc, lexer.TokenData(), lexer.TokenLength(),
               lexer.TokenIsEmptyTag() ? uint16_t(CGXmlNode::EmptyTag) : uint16_t(0));
    return node;
}

bool CGXmlParser::ReadContent(CGXmlNode* element, CGXmlLexer* lexer)
{
    // Clearing lets one parser serve every top-level element, since Parse calls this once per
    // element.
    stack.clear();
    stack.emplace_back(element, lexer, true, false, QStringView());
    while (!stack.empty()) {
        // Each step runs until it pushes an inclusion, returns to one, or empties the stack; a
        // false step leaves the failing frame on top for Unwind.
        const bool ok = stack.back().inclusion ? StepInclusion() : StepElement();
        if (!ok)
            return Unwind();
    }
    return true;
}

bool CGXmlParser::Unwind()
{
    // The enclosing element's message lands only if the failed frame wrote none; with only the
    // root frame left, Parse adds its own message.
    if (stack.size() >= 2) {
        const Frame& failed = stack.back();
        const Frame& enclosing = stack[stack.size() - 2];
        Fail(Located(*enclosing.lexer, u"Line",
                     QStringLiteral("Can't load element %1").arg(failed.node->GetName())));
    }
    stack.clear();
    return false;
}

bool CGXmlParser::OpenChild(Frame& frame, CGXmlNode* child)
{
    frame.node->AppendChild(child);
    // The child is linked before the depth check, so a failed tree still holds it; the stack never
    // grows beyond kMaxDepth frames.
    if (stack.size() >= size_t(CGXml::kMaxDepth)) {
        Fail(Located(*frame.lexer, u"Line",
                     QStringLiteral("Elements nested too deeply at %1").arg(child->GetName())));
        return false;
    }
    stack.emplace_back(child, frame.lexer, true, false, QStringView());
    return true;
}

// Reads the elements on top of the stack, descending into children and back up to their parents, until
// the stack is empty, an inclusion is on top, or an element fails (it stays on top).
bool CGXmlParser::StepElement()
{
    // A pointer, refreshed from stack.back() after every push and pop, because pushing a child can
    // reallocate the vector.
    Frame* frame = &stack.back();
    CGXmlLexer* lexer = frame->lexer;
    CGXmlNode* node = frame->node;
    bool first = frame->first;
    // A later return to this frame, after an inclusion on top of it finishes, must not treat its
    // next token as the first.
    frame->first = false;
    for (;;) {
        const Token token = lexer->Next();
        if (first) {
            first = false;
            if (token == Token::End || token == Token::Error)
                return false; // fails without a message of its own
        }
        switch (token) {
        case Token::ElementStart: {
            // Hook 2 fails the element with whatever message the hook wrote; any other nonzero
            // value drops only this start token and reading goes on.
            const int hook = doc.ElementHook(lexer->TokenText(), *lexer, node, error, errorSize);
            if (hook == 2)
                return false;
            if (hook != 0)
                continue;
            // An inclusion makes no node of its own: the file's elements are added to the current
            // element.
            if (SameName(lexer->TokenData(), lexer->TokenLength(), kIncludeName))
                return StartInclusion(*frame);
            if (!OpenChild(*frame, NewElement(*lexer)))
                return false;
            frame = &stack.back();
            // The local first carries the first-token check for the new child, so the stored flag
            // is cleared.
            frame->first = false;
            node = frame->node;
            first = true;
            continue;
        }
        case Token::AttributeName: {
            const int hook = doc.ElementHook(lexer->TokenText(), *lexer, node, error, errorSize);
            if (hook == 2)
                return false;
            if (hook != 0)
                continue;
            CGXmlNode* attribute = doc.AllocateNode();
            attribute->Init(&doc, lexer->TokenData(), lexer->TokenLength(), CGXmlNode::Attribute);
            node->AppendChild(attribute);
            // Only a value scanned up to its closing quote passes; an unterminated value fails,
            // naming the element.
            if (lexer->Next() != Token::AttributeValue) {
                NoMatch(*frame);
                return false;
            }
            attribute->SetTextView(lexer->TokenText());
            continue;
        }
        case Token::AttributeValue: // a value whose attribute a hook consumed
            continue;
        case Token::Text:
        case Token::CData:
            // The element's text is the token's slice of the lexer buffer.
            node->SetTextView(lexer->TokenText());
            continue;
        case Token::EndTag:
            // Example: a, then b, then end tag a fails here while b is on top, so the message
            // names b.
            if (!SameName(lexer->TokenData(), lexer->TokenLength(), node->GetName())) {
                NoMatch(*frame);
                return false;
            }
            stack.pop_back();
            // At an inclusion frame the next token of the included file belongs to StepInclusion.
            if (stack.empty() || stack.back().inclusion)
                return true;
            frame = &stack.back();
            node = frame->node;
            lexer = frame->lexer;
            continue;
        case Token::End:
        case Token::Error:
            // The input ended inside the element: the message names the innermost open element.
            NoMatch(*frame);
            return false;
        }
        return false;
    }
}

bool CGXmlParser::StartInclusion(Frame& frame)
{
    CGXmlLexer& lexer = *frame.lexer;
    // The file name is the element's text, which must come directly after the start tag.
    if (lexer.Next() != Token::Text) {
        Fail(Located(lexer, u"line", u"Expected Filename"));
        return false;
    }
    const QStringView name = lexer.TokenText();
    // Built before the checks, so every failure below reports the same place and name.
    const QString cantOpen = Located(lexer, u"line", QStringLiteral("Can't open Filename %1").arg(name));
    // Text from memory comes from the network or from application files: it never opens a local file.
    if (lexer.IsFromMemory()) {
        Fail(cantOpen);
        return false;
    }
    const QString path =
        lexer.Directory().isEmpty() ? name.toString() : lexer.Directory() + u'/' + name.toString();
    int included = 0;
    // Counts the lexers after the document's own; each inclusion appends one to this chain, which
    // also keeps their buffers, and every node view into them, alive.
    CGXmlLexer* last = doc.lexer.get();
    for (; last->nextLexer; last = last->nextLexer.get())
        ++included;
    // A file that includes itself adds a lexer each time, so this count stops it after
    // kMaxIncludedFiles files.
    if (path.size() > kMaxIncludePath || included >= CGXml::kMaxIncludedFiles) {
        Fail(cantOpen);
        return false;
    }
    auto includedLexer = std::make_unique<CGXmlLexer>();
    if (!includedLexer->LoadFile(path)) {
        Fail(cantOpen);
        return false;
    }
    last->nextLexer = std::move(includedLexer);
    // The frame's node is the element that receives the included elements.
    stack.emplace_back(frame.node, last->nextLexer.get(), false, true, name);
    return true;
}

bool CGXmlParser::StepInclusion()
{
    Frame& inclusion = stack.back();
    CGXmlLexer& included = *inclusion.lexer;
    const Token token = included.Next();
    if (token == Token::ElementStart) {
        return OpenChild(inclusion, NewElement(included));
    }
    if (token != Token::End && token != Token::Error)
        return true; // only top-level elements are taken from an included file

    // At the end of the included file, or at its first error, the inclusion closes and the
    // including lexer must give the end tag INCLUDEXMLFILE.
    CGXmlNode* container = inclusion.node;
    const QStringView name = inclusion.includeName;
    stack.pop_back();
    Frame& including = stack.back();
    CGXmlLexer& lexer = *including.lexer;
    // Compared by text, because this end tag is a new slice, not the start tag's.
    if (lexer.Next() != Token::EndTag || lexer.TokenText() != kIncludeName) {
        Fail(Located(lexer, u"Line", u"Expecting /INCLUDEXMLFILE"));
        return false;
    }
    // The container ends up holding the included elements followed by an INCLUDEDXMLFILE marker
    // whose text is the file name.
    CGXmlNode* marker = doc.NewNode();
    marker->SetName(kIncludedMarker);
    marker->SetTextView(name);
    container->AppendChild(marker);
    return true;
}

CGXml::CGXml() = default;

CGXml::CGXml(CGTextStore& store, QStringView rootName, QStringView rootText)
{
    root = NewNode();
    // The node keeps only views, so name and text are first copied into the store.
    const QStringView name = store.Store(rootName);
    root->SetName(name);
    if (!rootText.isNull()) {
        const QStringView text = store.Store(rootText);
        root->SetTextView(text);
    }
}

CGXml::~CGXml() = default;

void CGXml::AddNodeBlock()
{
    // Block sizes run 64, 128, 256 and so on, doubling up to 16384 nodes and then staying there.
    blockSize = blockSize == 0 ? 64 : std::min<qsizetype>(blockSize * 2, 16384);
    // Blocks are never moved or freed before Reset, so node pointers stay valid while the tree
    // lives.
    nodeBlocks.emplace_back(new CGXmlNode[blockSize]);
    nextNode = nodeBlocks.back().get();
    blockEnd = nextNode + blockSize;
}

CGXmlNode* CGXml::NewNode()
{
    CGXmlNode* node = AllocateNode();
    node->Init(this, nullptr, 0, 0);
    return node;
}

void CGXml::Reset()
{
    root = nullptr;
    // Every node pointer handed out earlier becomes invalid here.
    nodeBlocks.clear();
    nextNode = blockEnd = nullptr;
    blockSize = 0;
}

void CGXml::MakeEmptyRoot(QStringView expectedRoot)
{
    Reset();
    // Copied because expectedRoot may view a string the caller frees.
    rootNameCopy = expectedRoot.toString();
    root = NewNode();
    root->SetName(rootNameCopy);
}

int CGXml::ElementHook(QStringView, CGXmlLexer&, CGXmlNode*, QString&, int)
{
    return 0;
}

int CGXml::LoadFile(const QString& path, QString& error, int errorSize, QStringView expectedRoot)
{
    error.clear();
    auto fileLexer = std::make_unique<CGXmlLexer>();
    if (!fileLexer->LoadFile(path)) {
        CGXmlSetError(error, errorSize, QStringLiteral("%1 : Can't open file").arg(path));
        // Even when the file cannot be opened, the document gets an empty root named expectedRoot,
        // replacing any earlier tree.
        MakeEmptyRoot(expectedRoot);
        return XmlCantOpen;
    }
    return Parse(path, std::move(fileLexer), error, errorSize, expectedRoot);
}

int CGXml::ParseText(QStringView sourceName, QString text, QString& error, int errorSize,
                     QStringView expectedRoot)
{
    error.clear();
    // A null text leaves the previous tree as it was.
    if (text.isNull())
        return XmlNoTokens;
    return Parse(sourceName, std::make_unique<CGXmlLexer>(std::move(text)), error, errorSize, expectedRoot);
}

int CGXml::Parse(QStringView sourceName, std::unique_ptr<CGXmlLexer> newLexer, QString& error, int errorSize,
                 QStringView expectedRoot)
{
    CGXmlLexer& lex = *newLexer;
    Token token = lex.Next();
    // Input with no tokens counts as an empty document only when the caller names the root; the
    // new lexer is still kept.
    if (token == Token::End && !expectedRoot.isEmpty()) {
        MakeEmptyRoot(expectedRoot);
        lexer = std::move(newLexer);
        return XmlNoTokens;
    }
    // These failures come before Reset, so the previous tree and lexer stay in place.
    if (token != Token::ElementStart) {
        CGXmlSetError(error, errorSize, QStringLiteral("%1 : Malformed file (not XML)").arg(sourceName));
        return XmlMalformed;
    }
    // An element start: the new text replaces the previous tree and its buffers.
    Reset();
    lexer = std::move(newLexer);
    // A wrong root name returns with no root at all, since Reset cleared it: expecting CONFIG but
    // reading SETTINGS gives "... : Expecting CONFIG got SETTINGS".
    if (!expectedRoot.isEmpty() && lex.TokenText() != expectedRoot) {
        CGXmlSetError(
            error, errorSize,
            QStringLiteral("%1 : Expecting %2 got %3").arg(sourceName, expectedRoot, lex.TokenText()));
        return XmlMalformed;
    }
    CGXmlParser parser(*this, error, errorSize);
    CGXmlNode* last = nullptr;
    // Top-level elements after the root are chained through next, each read by the same parser.
    for (;;) {
        CGXmlNode* element = NewNode();
        element->SetName(lex.TokenText());
        if (lex.TokenIsEmptyTag())
            element->flags |= CGXmlNode::EmptyTag;
        if (last)
            last->next = element;
        else
            root = element;
        last = element;
        if (!parser.ReadContent(element, &lex)) {
            // A root that failed without a message of its own still tells the caller why.
            CGXmlSetError(error, errorSize, QStringLiteral("%1 : Malformed file (not XML)").arg(sourceName));
            return XmlMalformed;
        }
        token = lex.Next();
        if (token == Token::End)
            return XmlOk;
        // Only another element start or the end of input may follow a top-level element; text
        // between them is malformed.
        if (token != Token::ElementStart) {
            CGXmlSetError(error, errorSize,
                          QStringLiteral("%1 : Malformed file (el:%2)").arg(sourceName, lex.TokenText()));
            return XmlMalformed;
        }
    }
}

void CGXml::SetValue(CGTextStore& store, QStringView path, QStringView value)
{
    if (!root)
        return;
    // Missing elements along the path are created; the node is null only when a path name is too
    // long.
    if (CGXmlNode* node = root->FindOrAddPath(store, path))
        node->SetText(store, value);
}

void CGXml::Write(CGXmlWriter& writer) const
{
    if (root)
        root->Write(writer);
}
