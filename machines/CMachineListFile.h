#pragma once

#include "machines/CIpAddress.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class CMachine;
class CMachineMap;
class COperatorPrompt;

// The machine-list document: machines.xml and exported ".tvl" files. Root MACHINES, one child per
// machine holding the machine element, with KEY the address the machine is filed under. Written by the
// formatted writer: UTF-8, no declaration, CR LF, one space of indentation, no line break at the end.
class CMachineListFile
{
public:
    static constexpr int kErrorSize = 256;
    static constexpr const char* kExportFilter = "Tovilist Files (*.tvl)";
    static constexpr const char* kExportExtension = "tvl";

    // Loads a machine-list file into `map`: every child of MACHINES is a machine; its KEY is the address
    // (entries without a KEY or with a KEY that is not an address are skipped); records are kept; a
    // later entry with the same KEY replaces an earlier one. Returns the CGXml result code; `error`
    // gets the reader's message. On any result but 0 nothing is loaded.
    static int Load(const QString& path, CMachineMap& map, QString* error = nullptr);
    // Load of the user list's own file at start: nothing is reported and the list starts empty when the
    // file cannot be read. A file that is there but is not a readable list (malformed, wrong root) is
    // first copied to "<file>.unreadable", replacing an older copy: the next save rewrites the file, and
    // the copy keeps what may be the user's only record of the list.
    static int LoadUserList(const QString& path, CMachineMap& map);
    // Writes the kept records of `map` in its iteration order, each with its map key as KEY, in the exact
    // machine-list format (formatted writer, CR LF, one-space indent, no trailing line break). Atomic:
    // temporary file in the same folder, flushed to disk, renamed over the old one; a failed write leaves
    // the old file intact. False on failure.
    static bool Save(const QString& path, const CMachineMap& map);
    // The document Save writes, as the bytes that go to the file.
    static QByteArray Document(const CMachineMap& map);

    // Export of rows (key address + record, in row order) with the messages "Error. Can't write to that
    // file" and "Export Complete" through the prompt. Written atomically like Save; a write that fails
    // after the file was opened is reported as "Error. Can't write to that file" too.
    // A folder that takes no temporary file gets the file written in place.
    static bool Export(const QString& path, const QList<QPair<CIpAddress, const CMachine*>>& rows,
                       COperatorPrompt& prompt);
    // ImportFile: reads into a temporary map, moves records whose address is new into `target` (MoveTo),
    // adds to the counts; the reader's error text, "Error: No Machines found in that file" through the
    // prompt. True when at least one record was moved (the view then rebuilds its rows and saves).
    // On a failure both counts are left as they were, so the caller's summary shows what came before.
    static bool Import(const QString& path, CMachineMap& target, int& imported, int& skipped,
                       COperatorPrompt& prompt);
    // Import of several files in order (files dropped on the list), counts accumulating; errors of single
    // files are shown as they happen. The caller shows ImportSummary of the totals. True when at least
    // one record was moved.
    static bool ImportFiles(const QStringList& paths, CMachineMap& target, int& imported, int& skipped,
                            COperatorPrompt& prompt);
    // "Imported %d machines. %d skipped"
    static QString ImportSummary(int imported, int skipped);
};
