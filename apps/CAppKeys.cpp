/*
 * Turns an APPKEYS element into two 32-byte constants and two start bytes, whether the element is
 * built in, comes from a key file or sits in a settings document; every source goes through
 * ReadElement. ReadElement fills a temporary and assigns it only when all four values read, so a
 * failure leaves the object as it was. SectionKey and FileKey derive keys from these values by
 * XOR, the first with the UTF-8 pass phrase and the second with none.
 */
#include "apps/CAppKeys.h"

#include "base/CGXml.h"
#include "base/CGXmlNode.h"
#include "base/TextCodec.h"

namespace {

// The built-in APPKEYS element, read through the same reader as a site's own.
constexpr QStringView kDefaultElement =
    u"<APPKEYS>"
    "<SECTIONKEY>31FCBA58A018709D6E71CB8BF89A06F1E962C2DC6037E4985E6949625856CD23</SECTIONKEY>"
    "<FILEKEY>E881E7D499BBC4B25D86989B7DBD6AB6682844CB4B140AB55261D20F03C55FED</FILEKEY>"
    "<FIRSTBYTE>0x5A</FIRSTBYTE>"
    "<NEXTBYTE>0xC3</NEXTBYTE>"
    "</APPKEYS>";

// The value of one hexadecimal digit of either case; any other character gives -1, which
// ReadConstant treats as malformed.
int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool ReadConstant(const CGXmlNode* element, QStringView name, CAppKeys::Key& out, QString& error)
{
    const CGXmlNode* node = element->FindChild(name);
    if (!node) {
        error = QStringLiteral("APPKEYS has no %1").arg(name);
        return false;
    }
    // Surrounding whitespace is ignored; two digits make each byte, high digit first, so a text
    // starting "A5" gives byte 0 = 10 * 16 + 5 = 165.
    const QStringView text = node->GetText().trimmed();
    if (text.size() != 64) {
        error = QStringLiteral("%1 must be 64 hexadecimal digits").arg(name);
        return false;
    }
    for (int i = 0; i < 32; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            error = QStringLiteral("%1 must be 64 hexadecimal digits").arg(name);
            return false;
        }
        out[size_t(i)] = uint8_t(high * 16 + low);
    }
    return true;
}

bool ReadStartByte(const CGXmlNode* element, QStringView name, uint8_t& out, QString& error)
{
    const CGXmlNode* node = element->FindChild(name);
    if (!node) {
        error = QStringLiteral("APPKEYS has no %1").arg(name);
        return false;
    }
    const QString text = node->GetText().trimmed().toString();
    bool ok = false;
    // A 0x or 0X prefix means hexadecimal, otherwise decimal: "0x1F" and "31" both give 31.
    const uint value =
        text.startsWith(u"0x"_qs, Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16) : text.toUInt(&ok, 10);
    // A leading plus sign and values above 255 are refused, so "+5" and "256" are errors while
    // "255" and "0xFF" read.
    if (!ok || value > 255 || text.startsWith(u'+')) {
        error = QStringLiteral("%1 must be a byte value, 0 to 255 or 0x00 to 0xFF").arg(name);
        return false;
    }
    out = uint8_t(value);
    return true;
}

} // namespace

const CAppKeys& CAppKeys::Defaults()
{
    // Built once, on first call, through the same parse and ReadElement as a site's element; a
    // function-local static is initialised once even with concurrent callers.
    static const CAppKeys defaults = [] {
        CAppKeys keys;
        CGXml doc;
        QString error;
        if (doc.ParseText(u"APPKEYS", kDefaultElement.toString(), error, 256, kElement) == XmlOk)
            keys.ReadElement(doc.GetRoot(), error);
        return keys;
    }();
    return defaults;
}

bool CAppKeys::ReadElement(const CGXmlNode* element, QString& error)
{
    if (!element || element->GetName() != kElement) {
        error = QStringLiteral("no APPKEYS element");
        return false;
    }
    // The checks run in order and stop at the first failure, so the error names the first missing
    // or malformed value.
    CAppKeys read;
    if (!ReadConstant(element, u"SECTIONKEY", read.sectionConstant, error) ||
        !ReadConstant(element, u"FILEKEY", read.fileConstant, error) ||
        !ReadStartByte(element, u"FIRSTBYTE", read.firstByte, error) ||
        !ReadStartByte(element, u"NEXTBYTE", read.nextByte, error))
        return false;
    *this = read;
    return true;
}

bool CAppKeys::LoadFile(const QString& path, QString& error)
{
    CGXml doc;
    QString parseError;
    const int result = doc.LoadFile(path, parseError, 256, kElement);
    if (result == XmlCantOpen) {
        error = QStringLiteral("cannot read the key file %1").arg(path);
        return false;
    }
    if (result != XmlOk) {
        error = parseError.isEmpty() ? QStringLiteral("the key file %1 holds no APPKEYS element").arg(path)
                                     : parseError;
        return false;
    }
    if (!ReadElement(doc.GetRoot(), error)) {
        error = QStringLiteral("%1: %2").arg(path, error);
        return false;
    }
    return true;
}

bool CAppKeys::ReadSettings(const CGXml& settings, QString& error)
{
    const CGXmlNode* root = settings.GetRoot();
    const CGXmlNode* element = root ? root->FindChild(kElement) : nullptr;
    // A document with no root or no APPKEYS child gives the built-in values and returns true.
    if (!element) {
        *this = Defaults();
        return true;
    }
    if (!ReadElement(element, error)) {
        error = QStringLiteral("settings.xml: %1").arg(error);
        return false;
    }
    return true;
}

CAppKeys::Key CAppKeys::Derive(const Key& constant, uint8_t first, uint8_t next, QByteArrayView pass)
{
    Key key;
    for (size_t j = 0; j < key.size(); ++j) {
        // Past the pass phrase a byte is 0: with pass "AB" (65, 66), key[0] = first ^ constant[0]
        // ^ 65, and key[2] = next ^ constant[2].
        const uint8_t passByte = qsizetype(j) < pass.size() ? uint8_t(pass[qsizetype(j)]) : 0;
        key[j] = uint8_t((j == 0 ? first : next) ^ constant[j] ^ passByte);
    }
    return key;
}

CAppKeys::Key CAppKeys::SectionKey(QStringView passPhrase) const
{
    return Derive(sectionConstant, firstByte, nextByte, ToUtf8(passPhrase));
}

CAppKeys::Key CAppKeys::FileKey() const
{
    return Derive(fileConstant, firstByte, nextByte, {});
}
