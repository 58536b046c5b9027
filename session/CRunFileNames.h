#pragma once

#include <QSet>
#include <QString>

// The files one run writes. A name this run has already written gets "_2", "_3", ... before its
// extension, so that no machine's file replaces another machine's (two machines with one system ID,
// two backups within one second). Files from earlier runs are not looked at.
class CRunFileNames
{
public:
    // The path of `stem` + `extension` in `folder`, made unique among the paths this object has given.
    // The stem should leave CSafeFileName::kCounterBytes of the name limit free for the counter.
    QString Claim(const QString& folder, const QString& stem, const QString& extension);

private:
    QSet<QString> claimed;
};
