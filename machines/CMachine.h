#pragma once

#include "machines/CIpAddress.h"

#include <QString>
#include <QStringView>
#include <array>

class CGTextStore;
class CGXmlNode;

// Everything known about one TOVI machine: a plain record, always owned by exactly one CMachineMap.
//
// A map indexes its records by kept, address, systemId and port. Code that changes one of those four
// fields of a record some map owns calls that map's Reindex(record) afterwards.
class CMachine
{
public:
    // Board model codes (boardModel). A full controller has no board.
    enum BoardModel : int
    {
        BoardNone = 0,
        BoardK101 = 101,
        BoardK202 = 202,
        BoardK303 = 303,
        BoardRpi = 900,
    };
    static constexpr qsizetype kMaxAppGuid = 36;
    static constexpr qsizetype kMaxFwSuffix = 255;
    static constexpr int kIdentSeconds = 59;

    // answerState values.
    enum AnswerState : int
    {
        AnswerNew = 0,
        AnswerWaiting = 1,
        AnswerAnswered = 2
    };

    CMachine(CIpAddress address, bool kept);
    // A record filled from a machine element at once: ReadElement sets appGuid, so none is drawn.
    CMachine(CIpAddress address, bool kept, const CGXmlNode& element);
    CMachine(const CMachine&) = default;
    CMachine& operator=(const CMachine&) = default;
    CMachine(CMachine&&) = default;
    CMachine& operator=(CMachine&&) = default;

    // A fresh random identifier: 36 lower-case hexadecimal characters and dashes, no braces.
    static QString NewGuidText();

    // Fills the record from a machine element (a discovery reply's root or a MACHINE of a list file).
    // Children are found by exact name, elements and attributes alike. address, kept, answerState,
    // seenByBroadcast, conflict and identCountdown are left alone; KEY is the caller's business.
    void ReadElement(const CGXmlNode& element);
    // Writes the record into an empty element; KEY gets the given address. No board model is written.
    void WriteElement(CGTextStore& store, CGXmlNode& element, CIpAddress key) const;

    // "" when the version is unknown; "Missing" for 0v0r0; else "%dv%dr%d-%s", after "[RPI] " on an RPI.
    QString FirmwareText() const;
    // The address text of the interface the machine answered on (interface 1 when unknown); the empty
    // text for an interface number the record has no field for.
    QString PortAddressText() const;
    bool IsBoard() const
    {
        return boardModel == BoardK101 || boardModel == BoardK202 || boardModel == BoardK303;
    }

    // Sort order of the list views' columns 0 to 9: negative, zero or positive. Texts compare by
    // UTF-16 code unit; any other column compares equal.
    static int Compare(const CMachine& a, const CMachine& b, int column);

    QString hostName;
    QString comment;
    QString config;
    QString setup = QStringLiteral("Base");
    QString appVersion;
    QString appGuid;
    std::array<QString, 2> dhcp;
    std::array<QString, 2> ip;
    std::array<QString, 2> netmask;
    QString gateway;
    int port = 0;
    int fwMajor = -1;
    int fwMinor = -1;
    int fwRelease = -1;
    QString fwSuffix;
    QString ioFirmware;
    QString systemId;
    bool kept = false;
    int answerState = AnswerNew;
    bool seenByBroadcast = false;
    CIpAddress address;
    bool conflict = false;
    int identCountdown = 0;
    int boardModel = BoardNone;
};
