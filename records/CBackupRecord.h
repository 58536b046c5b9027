#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// One backup in the history: which machine it came from and when, what application it holds, and how it
// compares with the machine's backup stored before it. The contents are kept apart, once per SHA-256.
struct CBackupRecord
{
    enum class Change
    {
        First,    // the machine's first stored backup
        Changed,  // differs from the machine's previous one
        Unchanged // the same bytes as the machine's previous one
    };

    static QString ChangeText(Change change);
    static std::optional<Change> ParseChange(QStringView text);

    // The machine's key in the history: its system ID, else "@" and its address. A system ID that starts
    // with "@" or "!" is keyed "!" and the ID, so no device can claim the history of a machine known by its
    // address alone.
    static QString MachineKey(const QString& systemId, const QString& address);
    // The system ID a key names; empty for a key of an address.
    static QString SystemIdOfKey(const QString& key);

    // "identity changed: was 198.18.1.1 running Press"; empty when the identity did not change.
    QString IdentityChangeText() const;

    QJsonObject ToJson() const;

    qint64 id = 0;
    QDateTime taken; // UTC
    QString systemId;
    QString address;
    QString deviceName;
    QString origin; // the operation that fetched it: "backup" or "install"
    QString application;
    QString appGuid; // the application file's identifier; empty for a file without one
    QString version;
    QString dataset;
    QString sha256; // lower-case hex of the contents
    qint64 size = 0;
    Change change = Change::First;
    // Set by storing: the stored bytes of this digest were damaged, and this backup's replaced them.
    bool replacedDamaged = false;
    // The machine's system ID was stored last from another address or with another application: where and
    // what that was.
    bool identityChanged = false;
    QString wasAddress;
    QString wasApplication;
};
