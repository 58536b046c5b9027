// The Intel HEX reader on small files: placement, length, extended addresses, end of file, refusals.

#include "session/CIntelHexReader.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <gtest/gtest.h>

namespace {

// One record line with its checksum; `data` in hexadecimal digits.
QByteArray Record(int address, int type, const QByteArray& data)
{
    const QByteArray bytes = QByteArray::fromHex(data);
    // The checksum is the two's complement of the low byte of the sum of the count, both address
    // bytes, the type and the data. For example, Data(0, "0102") sums to 5 and gives
    // ":020000000102FB".
    int sum = int(bytes.size()) + (address >> 8) + (address & 0xFF) + type;
    for (char b : bytes)
        sum += quint8(b);
    QByteArray line = ":" + QByteArray::number(int(bytes.size()), 16).rightJustified(2, '0') +
                      QByteArray::number(address, 16).rightJustified(4, '0') +
                      QByteArray::number(type, 16).rightJustified(2, '0') + bytes.toHex() +
                      QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).rightJustified(2, '0');
    // Upper-cased digits, which the lower-case case turns back to lower case to show the reader
    // accepts both.
    return line.toUpper() + "\n";
}

QByteArray Data(int address, const QByteArray& data)
{
    return Record(address, 0, data);
}

QByteArray Base(int upper)
{
    // A type-4 record carries the upper 16 address bits. Base(3) followed by Data(0xFFFF, ...)
    // places that byte at 0x3FFFF.
    return Record(0, 4, QByteArray::number(upper, 16).rightJustified(4, '0'));
}

// The end-of-file record: no data, type 1, checksum FF.
const QByteArray kEnd = ":00000001FF\n";

struct HexCase
{
    const char* name;
    QByteArray text;
    int length;                   // -1: refused
    QList<QPair<int, int>> bytes; // (position, value) in the image
    const char* error = "";       // part of the refusal's text
};

class IntelHexTest : public ::testing::TestWithParam<HexCase>
{
};

TEST_P(IntelHexTest, ReadsOrRefuses)
{
    const HexCase& c = GetParam();
    CIntelHexReader reader;
    const bool ok = reader.Read(c.text);
    if (c.length < 0) {
        EXPECT_FALSE(ok);
        // A refused read must also leave the image empty, not partly filled.
        EXPECT_TRUE(reader.Image().isEmpty()) << "a refused file gives no image to send";
        EXPECT_TRUE(reader.Error().contains(QString::fromUtf8(c.error))) << reader.Error().toStdString();
        return;
    }
    ASSERT_TRUE(ok) << reader.Error().toStdString();
    EXPECT_EQ(reader.Image().size(), c.length);
    for (const auto& [position, value] : c.bytes)
        EXPECT_EQ(quint8(reader.Image().at(position)), value) << "at " << position;
}

INSTANTIATE_TEST_SUITE_P(
    Files, IntelHexTest,
    ::testing::Values(
        HexCase{"TwoBytesAtTheStart", Data(0, "0102") + kEnd, 2, {{0, 1}, {1, 2}}},
        HexCase{"LowerCaseDigitsAndCrLf",
                Data(0x10, "A0B1").toLower().replace("\n", "\r\n") + kEnd,
                0x12,
                {{0, 0xFF}, {0x10, 0xA0}, {0x11, 0xB1}}},
        HexCase{"OnlyFFDataGivesOneByte", Data(0x20, "FFFF") + kEnd, 1, {{0, 0xFF}}},
        HexCase{"DataUpToTheLastByteGivesTheWholeImage",
                Base(3) + Data(0xFFFF, "12") + kEnd,
                0x40000,
                {{0x3FFFF, 0x12}}},
        HexCase{"RecordRunningPastTheEndIsIgnored",
                Data(0, "AA") + Base(3) + Data(0xFFFF, "1234") + kEnd,
                1,
                {{0, 0xAA}}},
        HexCase{"ExtendedLinearAddressMovesData",
                Base(1) + Data(0x10, "55") + Base(0) + Data(0, "66") + kEnd,
                0x10011,
                {{0, 0x66}, {0x10010, 0x55}}},
        HexCase{
            "AddressBeyondTheImageIsIgnored", Data(0, "01") + Base(4) + Data(0, "02") + kEnd, 1, {{0, 1}}},
        HexCase{"WithoutEndOfFileTheFileIsReadToItsEnd", Data(0, "11") + Data(4, "22"), 5, {{4, 0x22}}},
        HexCase{"EndOfFileStopsReading", Data(0, "11") + kEnd + Data(8, "22"), 1, {{0, 0x11}}},
        HexCase{"OtherLinesAndRecordTypesAreSkipped",
                "; board image\n\n" + Record(0, 2, "1000") + Record(0, 5, "00000000") + Data(2, "33") + kEnd,
                3,
                {{2, 0x33}}},
        HexCase{"WrongChecksumIsRefusedNamingTheLine",
                Data(0, "01") + ":0100010002FF\n" + kEnd,
                -1,
                {},
                "line 2 has a wrong checksum"},
        HexCase{"LengthNotMatchingTheCountIsRefused",
                ":0200000001FD\n" + kEnd,
                -1,
                {},
                "line 1 does not have the length its count gives"},
        HexCase{"TooShortRecordIsRefused",
                Data(0, "01") + Data(1, "02") + ":000000\n",
                -1,
                {},
                "line 3 is too short"},
        HexCase{"NonHexDigitIsRefused", ":01000000G1FE\n" + kEnd, -1, {}, "not a hexadecimal digit"},
        HexCase{"ExtendedAddressWithOneByteIsRefused",
                Record(0, 4, "01") + Data(0, "01") + kEnd,
                -1,
                {},
                "line 1 is an extended address record"},
        HexCase{"FileWithoutDataIsRefused", "hello\n" + kEnd, -1, {}, "no data records"},
        HexCase{"EmptyFileIsRefused", QByteArray(), -1, {}, "no data records"}),
    [](const ::testing::TestParamInfo<HexCase>& info) { return std::string(info.param.name); });

TEST(IntelHexReader, RefusalSaysNothingWasSent)
{
    CIntelHexReader reader;
    // The data sum 1+1 = 2 calls for checksum FE, so FF is refused.
    EXPECT_FALSE(reader.Read(":0100000001FF\n"));
    EXPECT_EQ(reader.Error(), QStringLiteral("The firmware file is damaged: line 1 has a wrong checksum. "
                                             "Nothing was sent."));
}

TEST(IntelHexReader, UnreadableFileIsRefused)
{
    CIntelHexReader reader;
    // A path that cannot be opened must leave a non-empty error message.
    EXPECT_FALSE(reader.ReadFile(QStringLiteral("/nonexistent/K202.hex")));
    EXPECT_FALSE(reader.Error().isEmpty());
}

} // namespace
