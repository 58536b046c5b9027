#pragma once

#include <QString>
#include <compare>
#include <cstdint>
#include <map>

class CGXmlNode;
class CGXmlWriter;

// The key of a setup entry: a pin identifier and an array index. Keys order by array index first,
// then by identifier as unsigned: the signed 64-bit number of index (upper) and identifier (lower).
struct CGSetupKey
{
    int32_t index = 0;
    uint32_t id = 0;

    CGSetupKey() = default;
    CGSetupKey(uint32_t pinId, int32_t arrayIndex) : index(arrayIndex), id(pinId) {}
    auto operator<=>(const CGSetupKey&) const = default;
};

// One setup (dataset) of an app: a name and the pin values by key.
class CGSetup
{
public:
    static constexpr QStringView kDefaultName = u"DataSet1";

    CGSetup() = default;
    explicit CGSetup(QString setupName) : name(std::move(setupName)) {}

    const QString& Name() const { return name; }
    void SetName(const QString& newName) { name = newName; }
    const std::map<CGSetupKey, double>& Values() const { return values; }

    // The setup's name from a SETUP element ("DataSet1" without a NAME).
    static QString NameOf(const CGXmlNode* setupElement);
    // Reads the entries of a SETUP element's INPUTS; entries that do not read are skipped.
    void LoadEntries(const CGXmlNode* setupElement);

    // Inserts the entry or replaces its value; false when the value was already equal.
    bool SetValue(CGSetupKey key, double value);
    // Every entry of `other` overwrites or adds to this setup's; entries only this one has stay.
    void MergeFrom(const CGSetup& other);
    // NAME, then INPUTS with one ENTRY per value in key order; the caller writes SETUP around it.
    void Write(CGXmlWriter& writer) const;

    // The number at the start of the text as strtod reads it in the C locale (white space, sign,
    // decimal or hexadecimal digits, "inf", "nan"); 0 when the text holds none.
    static double ReadValue(QStringView text);
    // The value as the entries are written: "%0.15g", or "%0.17g" for the finite values whose
    // 15-digit text lies beyond the largest double; every text reads back as a value written alike.
    static QString FormatValue(double value);

private:
    QString name{kDefaultName.toString()};
    std::map<CGSetupKey, double> values;
};
