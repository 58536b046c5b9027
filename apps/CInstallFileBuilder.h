#pragma once

#include "apps/CAppKeys.h"
#include "apps/CGSetupList.h"
#include "apps/CInstallReport.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class CGAppContainer;
class CGDB;
class CGDBPinNames;
class CGXmlNode;

// Builds the application file sent to one machine: the new app's sections in their order, the "id"
// plain, the "app" packed or not, every other section packed, all enciphered with the app's
// identifier. The "setup" section is rebuilt to hold one setup, the chosen dataset laid over the
// app's first, with the machine's current values for that dataset laid over that, and the app's
// SYSTEM element unchanged. When the machine's current application is given, the pins its values
// name that the new app lacks, and the pins the new app adds, are written to the report.
class CInstallFileBuilder
{
public:
    explicit CInstallFileBuilder(const CAppKeys& keys = CAppKeys::Defaults());
    ~CInstallFileBuilder();
    CInstallFileBuilder(const CInstallFileBuilder&) = delete;
    CInstallFileBuilder& operator=(const CInstallFileBuilder&) = delete;

    void SetDatasetName(const QString& name) { datasetName = name; }
    const QString& DatasetName() const { return datasetName; }
    // Pack the "app" section (every machine but firmware 4.0 takes it packed).
    void SetCompressApp(bool compress) { compressApp = compress; }
    void SetReport(const CInstallReport& value) { report = value; }

    // Writes the file to send. currentAppPath is the machine's current application, or empty. False
    // with the reason when the new app cannot be read or the file cannot be written completely: a
    // partial file must never be sent.
    bool BuildInstallFile(const QString& outputPath, const QString& appPath, const QString& currentAppPath,
                          QString* error = nullptr);

    // The setup read from the machine's current application, and its values for the chosen dataset
    // (none when its first setup has another name).
    const CGSetupList& MachineSetups() const { return machineSetups; }
    const CGSetup* MachineSetup() const { return machineSetup; }

    // The rebuilt "setup" document for the section text of an app (for tests and the benchmark).
    QString RebuildSetup(const QString& setupText);

    // The first element child of that name (attributes of the same name are skipped).
    static const CGXmlNode* FirstElement(const CGXmlNode* parent, QStringView name);

private:
    void ReadCurrentApp(const QString& path);
    // The new app's block tree, read once per build when first needed.
    void LoadNewDatabase();
    // Reports the machine's entries the new app has no pin for, and the new setup's entries the old
    // app had no pin for.
    void ReportPins(const CGSetup& newSetup);
    // The pin's display name, with the entry's index for an array pin; "Pin 12[3]" for a pin not named.
    static QString DisplayName(const CGDB& database, const CGDBPinNames& names, CGSetupKey key);
    void ReportTreeError(const QString& whose, const QString& error);

    CAppKeys keys;
    QString datasetName;
    bool compressApp = true;
    CInstallReport report;

    // Per build.
    CGSetupList machineSetups;
    CGSetup* machineSetup = nullptr;
    bool currentGiven = false;
    QString noValuesReason; // why the machine's values are not carried over
    std::unique_ptr<CGDB> oldDatabase;
    std::unique_ptr<CGDB> newDatabase;
    bool newDatabaseLoaded = false;
    QString newAppPath;
    std::optional<QString> newAppText; // the "app" text once the loop passed it
};
