#pragma once

#include "apps/CAppKeys.h"
#include "apps/CGDB.h"
#include "apps/CGSetupList.h"
#include "base/CGXml.h"
#include "compare/CAppDifference.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// One application file read for a comparison: every section decoded, the INFO and setup documents, the
// setups and the block database with each pin's place. What does not open, decode or read is kept as a
// problem of the group it spoils, so that a comparison says so instead of finding no difference there.
class CAppReading
{
public:
    struct Section
    {
        QString name;
        bool decoded = false;
        QString text; // the decoded text
    };

    struct Problem
    {
        DiffGroup group;
        QString key;     // the section or document concerned
        QString message; // "does not decode", "does not read: ..."
    };

    explicit CAppReading(const CAppKeys& keys = CAppKeys::Defaults()) : keys(keys) {}

    // Reads the file; false when it does not open as an application file (OpenError says why). A set
    // stop flag makes the sections not read yet yield no text.
    bool Read(const QString& path, const std::atomic<bool>* stop = nullptr);
    // Reads the two files at once, B on a thread of its own: a comparison waits for the slower of the two
    // instead of both.
    static void ReadPair(CAppReading& a, const QString& pathA, CAppReading& b, const QString& pathB,
                         const std::atomic<bool>* stop = nullptr);

    const QString& Path() const { return path; }
    bool Opened() const { return opened; }
    const QString& OpenError() const { return openError; }

    // Sections in file order; of several of one name only the first is read and kept.
    const std::vector<Section>& Sections() const { return sections; }
    const Section* FindSection(QStringView name) const;
    const std::vector<Problem>& Problems() const { return problems; }
    // Whether the group could not be read whole (a section it comes from does not decode or read).
    bool Spoilt(DiffGroup group) const;

    // The INFO root, the SETUPS root's SYSTEM element, the setups; none when absent.
    const CGXmlNode* InfoRoot() const;
    const CGXmlNode* SystemElement() const;
    const CGSetupList& Setups() const { return setups; }

    // The block database, when the app document's block tree loaded.
    const CGDB* Database() const { return databaseLoaded ? database.get() : nullptr; }
    // The names of the blocks from the root down to the pin's block, joined by ".", after "Main".
    QString PinPlace(const CGDBPin* pin) const;
    // The pin's display name, "Main.Line1.Motor.Speed"; false when the database has no pin of that id.
    bool PinDisplayName(uint32_t pinId, QString& out) const;
    // The app document's VERSION; none when the document does not read or has none.
    const std::optional<QString>& AppVersion() const { return appVersion; }
    // A digest of the app document without its block tree and VERSION: what the other groups do not see.
    const QByteArray& AppRestDigest() const { return appRestDigest; }

private:
    void AddProblem(DiffGroup group, const QString& key, const QString& message);
    std::unique_ptr<CGXml> ParseSection(DiffGroup group, QStringView name, QStringView root);
    void ReadDatabase();
    void IndexPlaces();

    CAppKeys keys;
    QString path;
    bool opened = false;
    QString openError;
    std::vector<Section> sections;
    std::vector<Problem> problems;
    std::unique_ptr<CGXml> info;
    std::unique_ptr<CGXml> setupDocument;
    CGSetupList setups;
    std::unique_ptr<CGDB> database;
    bool databaseLoaded = false;
    QByteArray appRestDigest;
    std::optional<QString> appVersion;
    std::vector<QString> blockPlaces; // "Main.Line1.Motor" per block, the root's "Main" first
    std::unordered_map<const CGDBPin*, int> blockOfPin;
};
