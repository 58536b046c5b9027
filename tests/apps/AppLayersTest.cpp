/*
 * Tests the layers beneath an application file one at a time: CAppKeys for key derivation and key
 * files, AppCipher with its 20-byte header, AppPacker with its length header, and AppText for
 * decoding. Each test round-trips data where it can, then feeds broken input. A failure must leave
 * the output empty or the keys at their defaults, never half-changed. Pseudorandom gives
 * repeatable payloads from a seed, and kKeyFile is one valid key file that the error cases alter
 * one piece at a time.
 */
#include "apps/AppCipher.h"
#include "apps/AppPacker.h"
#include "apps/AppText.h"
#include "apps/CAppKeys.h"
#include "base/CGXml.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "TestPrinters.h"

namespace {

// The same seed always gives the same bytes, so a failing size can be rerun exactly; each byte is
// drawn from 0 to 255.
QByteArray Pseudorandom(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

// The SECTIONKEY and FILEKEY values are 64 hex digits each, 32 bytes. FIRSTBYTE is written in hex
// and NEXTBYTE in decimal, and the test at 396 confirms both forms are read.
const char* kKeyFile =
    "<APPKEYS><SECTIONKEY>000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
    "</SECTIONKEY><FILEKEY>ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100"
    "</FILEKEY><FIRSTBYTE>0x10</FIRSTBYTE><NEXTBYTE>32</NEXTBYTE></APPKEYS>";

} // namespace

TEST(AppKeys, DerivationTakesThePassPhraseBytesAndZeroPastItsEnd)
{
    CAppKeys::Key constant;
    for (size_t i = 0; i < constant.size(); ++i)
        constant[i] = uint8_t(i);
    // Derive XORs three bytes per position: the first or next byte, the constant's byte and the
    // pass phrase's byte. Worked for position 0: 0x10 ^ 0 ^ 0x41 gives 0x51.
    const CAppKeys::Key key = CAppKeys::Derive(constant, 0x10, 0x20, "AB");
    EXPECT_EQ(key[0], 0x10 ^ 0 ^ 'A');
    EXPECT_EQ(key[1], 0x20 ^ 1 ^ 'B');
    for (size_t i = 2; i < key.size(); ++i)
        EXPECT_EQ(key[i], 0x20 ^ i) << i; // past the end of the pass phrase its byte is 0

    // Only the first 32 bytes of a longer pass phrase take part.
    const QByteArray long1 = QByteArray(32, 'x') + "tail1";
    const QByteArray long2 = QByteArray(32, 'x') + "other";
    EXPECT_EQ(CAppKeys::Derive(constant, 1, 2, long1), CAppKeys::Derive(constant, 1, 2, long2));
    EXPECT_NE(CAppKeys::Derive(constant, 1, 2, "a"), CAppKeys::Derive(constant, 1, 2, "b"));
}

TEST(AppKeys, KeyFileAndSettingsElement)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"keys.xml"_qs);
    WriteAll(path, kKeyFile);
    CAppKeys keys;
    QString error;
    ASSERT_TRUE(keys.LoadFile(path, error)) << error.toStdString();
    // The loaded keys must differ from the defaults, or the checks below could pass without the
    // file having been read.
    EXPECT_NE(keys, CAppKeys::Defaults());
    CAppKeys::Key constant;
    for (size_t i = 0; i < constant.size(); ++i)
        constant[i] = uint8_t(i);
    // The section key for the name id comes from the file's constant, here bytes 0 to 31, with its
    // FIRSTBYTE 0x10 and NEXTBYTE 32.
    EXPECT_EQ(keys.SectionKey(u"id"), CAppKeys::Derive(constant, 0x10, 32, "id"));
    EXPECT_NE(keys.FileKey(), keys.SectionKey(u""));

    // A settings document without the element gives the defaults; with it, its values.
    CGXml settings;
    ASSERT_EQ(settings.ParseText(u"s", u"<VZELKOR><colwidths>1</colwidths></VZELKOR>"_qs, error, 256), XmlOk);
    // Starting from the loaded keys shows that a settings document without APPKEYS resets to the
    // defaults rather than keeping the earlier values.
    CAppKeys fromSettings = keys;
    ASSERT_TRUE(fromSettings.ReadSettings(settings, error));
    EXPECT_EQ(fromSettings, CAppKeys::Defaults());
    ASSERT_EQ(settings.ParseText(u"s", u"<VZELKOR>"_qs + QString::fromLatin1(kKeyFile) + u"</VZELKOR>"_qs,
                                 error, 256),
              XmlOk);
    ASSERT_TRUE(fromSettings.ReadSettings(settings, error));
    EXPECT_EQ(fromSettings, keys);
}

TEST(AppKeys, KeyFilesThatDoNotReadAreErrors)
{
    // Each case breaks one part of the good file: the XML itself, the root, the constant's length,
    // a hex digit, a renamed or missing element, or a byte value out of 0 to 255 or not a number.
    const QByteArray good(kKeyFile);
    const struct
    {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"not XML", "APPKEYS"},
        {"wrong root", "<KEYS/>"},
        {"short constant", QByteArray(good).replace("1E1F</SECTIONKEY>", "1E</SECTIONKEY>")},
        {"non-hex digit", QByteArray(good).replace("0A0B", "0G0B")},
        {"missing FILEKEY", QByteArray(good).replace("FILEKEY>", "FILEKEX>")},
        {"byte above 255", QByteArray(good).replace("<NEXTBYTE>32", "<NEXTBYTE>256")},
        {"byte not a number", QByteArray(good).replace("<FIRSTBYTE>0x10", "<FIRSTBYTE>ten")},
        {"missing NEXTBYTE", QByteArray(good).replace("<NEXTBYTE>32</NEXTBYTE>", "")},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString path = dir.filePath(u"bad.xml"_qs);
        WriteAll(path, c.text);
        // Loading starts from the defaults, and a failed load must leave them exactly as they
        // were.
        CAppKeys keys = CAppKeys::Defaults();
        QString error;
        EXPECT_FALSE(keys.LoadFile(path, error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_EQ(keys, CAppKeys::Defaults()) << c.what;
        // Error messages must not repeat the file's key digits.
        EXPECT_FALSE(error.contains(u"0A0B"_qs)) << "key material in a message";
    }
    CAppKeys keys;
    QString error;
    EXPECT_FALSE(keys.LoadFile(dir.filePath(u"missing.xml"_qs), error));

    // In settings.xml too: a present element that does not read is an error, not the defaults.
    CGXml settings;
    ASSERT_EQ(settings.ParseText(u"s", u"<VZELKOR><APPKEYS><FIRSTBYTE>1</FIRSTBYTE></APPKEYS></VZELKOR>"_qs,
                                 error, 256),
              XmlOk);
    error.clear();
    EXPECT_FALSE(keys.ReadSettings(settings, error));
    // An APPKEYS element that is present but unreadable fails ReadSettings, and the message starts
    // with settings.xml.
    EXPECT_TRUE(error.startsWith(u"settings.xml"_qs));
}

TEST(AppCipher, RoundTripsWithAFreshVectorEachTime)
{
    const CAppKeys::Key key = CAppKeys::Defaults().SectionKey(u"MyApp");
    // The sizes cover empty input, a single byte, the sizes around 16 and one large payload.
    for (const qsizetype size : {0, 1, 15, 16, 17, 100000}) {
        const QByteArray plain = Pseudorandom(size, quint32(size));
        QByteArray first;
        QByteArray second;
        ASSERT_TRUE(AppCipher::Encipher(key, plain, first));
        ASSERT_TRUE(AppCipher::Encipher(key, plain, second));
        // The output is the input plus a 20-byte header: 4 leading bytes, then a 16-byte vector at
        // offsets 4 to 19. That is why the plaintext is compared from offset 20.
        ASSERT_EQ(first.size(), size + 20);
        EXPECT_TRUE(AppCipher::HasHeader(first));
        EXPECT_NE(first.mid(4, 16), second.mid(4, 16)) << "the vector is drawn anew";
        // Deciphering takes the whole buffer, header included, and rewrites it in place.
        ASSERT_TRUE(AppCipher::DecipherInPlace(key, first.data(), first.size()));
        EXPECT_EQ(first.mid(20), plain) << size;
    }
    // A wrong key gives other bytes, not a failure: the layer cannot tell.
    QByteArray data;
    ASSERT_TRUE(AppCipher::Encipher(key, "<SETUPS/>", data));
    ASSERT_TRUE(
        AppCipher::DecipherInPlace(CAppKeys::Defaults().SectionKey(u"Other"), data.data(), data.size()));
    EXPECT_NE(data.mid(20), "<SETUPS/>");
}

TEST(AppCipher, MatchesAes256Cfb128)
{
    // NIST SP 800-38A F.3.13, CFB128-AES256 encryption, first two blocks.
    const QByteArray keyBytes =
        QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    CAppKeys::Key key;
    std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    // The buffer follows the layout Encipher writes: the 4 header bytes, the 16-byte vector, then
    // two blocks of ciphertext. After deciphering, the bytes from offset 20 must equal the known
    // AES-256 CFB-128 plaintext.
    QByteArray data = QByteArray::fromHex("AE5C0DED") + iv +
                      QByteArray::fromHex("dc7e84bfda79164b7ecd8486985d3860"
                                          "39ffed143b28b1c832113c6331e5407b");
    ASSERT_TRUE(AppCipher::DecipherInPlace(key, data.data(), data.size()));
    EXPECT_EQ(data.mid(20).toHex(), "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
}

TEST(AppCipher, AFailingRandomSourceFailsTheWrite)
{
    QByteArray out("old");
    EXPECT_FALSE(AppCipher::Encipher(CAppKeys::Defaults().SectionKey(u"x"), "text", out,
                                     [](unsigned char*, int) { return false; }));
    EXPECT_TRUE(out.isEmpty());
    // HasHeader needs the 4 header bytes plus a full 16-byte vector, and 15 bytes is one short.
    EXPECT_FALSE(AppCipher::HasHeader(QByteArray::fromHex("AE5C0DED") + QByteArray(15, 0)));
}

TEST(AppPacker, RoundTripsAndRefusesLyingLengths)
{
    for (const QByteArray& text :
         {QByteArray(), QByteArray("x"), QByteArray(100000, 'a'), Pseudorandom(70000, 7)}) {
        QByteArray packed;
        ASSERT_TRUE(AppPacker::Pack(text, packed));
        EXPECT_TRUE(AppPacker::HasHeader(packed));
        // Even empty input gets the 4-byte mark followed by a 32-bit length.
        EXPECT_EQ(packed.left(4), QByteArray::fromHex("1255FECA"));
        QByteArray unpacked;
        ASSERT_TRUE(AppPacker::Unpack(packed, unpacked)) << text.size();
        EXPECT_EQ(unpacked, text);
    }

    QByteArray packed;
    ASSERT_TRUE(AppPacker::Pack(QByteArray(1000, 'b'), packed));
    // withLength overwrites bytes 4 to 7 with a little-endian length, making packed data that lies
    // about its size. Worked: 1001 is 0x3E9, so the bytes become E9 03 00 00.
    const auto withLength = [&](uint32_t length) {
        QByteArray copy = packed;
        for (int i = 0; i < 4; ++i)
            copy[4 + i] = char((length >> (8 * i)) & 0xFF);
        return copy;
    };
    const struct
    {
        const char* what;
        QByteArray payload;
    } bad[] = {
        {"declares one byte more", withLength(1001)},
        {"declares one byte less", withLength(999)},
        {"declares 4 GiB", withLength(0xFFFFFFFFu)},
        {"declares more than the limit", withLength(uint32_t(AppPacker::kMaxUnpacked + 1))},
        {"stream cut short", packed.left(packed.size() - 3)},
        {"header cut short", packed.left(6)},
        {"stream garbage", packed.left(8) + QByteArray(40, '\xFF')},
    };
    // Every bad case must fail and also clear out, so a caller never keeps partial or stale data.
    for (const auto& c : bad) {
        QByteArray out("old");
        EXPECT_FALSE(AppPacker::Unpack(c.payload, out)) << c.what;
        EXPECT_TRUE(out.isEmpty()) << c.what;
    }
}

TEST(AppText, Utf8ElseWindows1252EndingAtAZeroByte)
{
    AppText::CodePage page;
    // Valid UTF-8 is decoded as UTF-8 and reported as such; ü and ß here are two-byte sequences.
    EXPECT_EQ(AppText::Decode("Gr\xC3\xBC\xC3\x9F"
                              "e",
                              &page),
              u"Grüße"_qs);
    EXPECT_EQ(page, AppText::CodePage::Utf8);
    // One byte that is not valid UTF-8 switches the whole text to Windows-1252, where 0x80 is the
    // euro sign.
    EXPECT_EQ(AppText::Decode("Gr\xFC\xDF"
                              "e \x80",
                              &page),
              u"Grüße €"_qs);
    EXPECT_EQ(page, AppText::CodePage::Windows1252);
    // Decoding stops at the first zero byte, so cd is dropped.
    EXPECT_EQ(AppText::Decode(QByteArrayView("ab\0cd", 5), &page), u"ab"_qs);
    EXPECT_EQ(AppText::Decode("Caf\xE9", &page), u"Café"_qs) << "a sequence cut short at the end";
    EXPECT_EQ(page, AppText::CodePage::Windows1252);
    // An empty view decodes to an empty string.
    EXPECT_TRUE(AppText::Decode(QByteArrayView(), &page).isEmpty());
}
