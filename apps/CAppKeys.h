#pragma once

#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>

class CGXml;
class CGXmlNode;

// The values the section keys are derived from: two 32-byte key constants and two start bytes.
// They are a site setting, the APPKEYS element of settings.xml, or a key file holding that element
// alone, so that a site can match its application-building tool without a new build:
//   <APPKEYS><SECTIONKEY>64 hex digits</SECTIONKEY><FILEKEY>64 hex digits</FILEKEY>
//            <FIRSTBYTE>n</FIRSTBYTE><NEXTBYTE>n</NEXTBYTE></APPKEYS>
// (the start bytes in decimal or 0x hexadecimal). Nothing here logs or prints a key.
class CAppKeys
{
public:
    using Key = std::array<uint8_t, 32>;

    static constexpr QStringView kElement = u"APPKEYS";

    // The built-in values, used when the settings have no APPKEYS element.
    static const CAppKeys& Defaults();

    // Reads an APPKEYS element; false with a message (and the keys untouched) when any of its four
    // values is missing or malformed.
    bool ReadElement(const CGXmlNode* element, QString& error);
    // Reads a key file: an XML document whose root is APPKEYS.
    bool LoadFile(const QString& path, QString& error);
    // The APPKEYS element of a settings document; the defaults when the document has none. A
    // present element that does not read is an error, never a silent fall-back.
    bool ReadSettings(const CGXml& settings, QString& error);

    // The key of the sections of an app: the derivation over the section constant with the UTF-8
    // bytes of the pass phrase (the app's identifier).
    Key SectionKey(QStringView passPhrase) const;
    // The key of the whole-file form: the derivation over the file constant with no pass phrase.
    Key FileKey() const;

    // k[j] = start ^ constant[j] ^ pass[j], the start byte of k[0] being `first` and of the later
    // bytes `next`; only the first 32 pass-phrase bytes count, and past its end a byte is 0.
    static Key Derive(const Key& constant, uint8_t first, uint8_t next, QByteArrayView pass);

    bool operator==(const CAppKeys& other) const = default;

private:
    Key sectionConstant{};
    Key fileConstant{};
    uint8_t firstByte = 0;
    uint8_t nextByte = 0;
};
