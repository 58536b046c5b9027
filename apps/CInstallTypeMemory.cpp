/*
 * Stores and reads, under one QSettings group, the install type last used for each application
 * identifier. The identifier is first turned into a key that names no subgroup.
 */
#include "apps/CInstallTypeMemory.h"

#include <QSettings>

QString CInstallTypeMemory::Key(const QString& appIdentifier)
{
    // A "/" would make a settings group of its own.
    QString key = appIdentifier;
    key.replace(u'/', u'_').replace(u'\\', u'_');
    // Example: "lib/press" becomes "lib_press". An empty identifier uses "_", so it still has a
    // key of its own.
    return key.isEmpty() ? QStringLiteral("_") : key;
}

QString CInstallTypeMemory::Last(const QString& appIdentifier) const
{
    QSettings settings;
    settings.beginGroup(group);
    // An identifier never remembered gives an empty string.
    return settings.value(Key(appIdentifier)).toString();
}

void CInstallTypeMemory::Remember(const QString& appIdentifier, const QString& typeText) const
{
    // An empty type text is not stored, so the type remembered earlier stays.
    if (typeText.isEmpty())
        return;
    QSettings settings;
    settings.beginGroup(group);
    settings.setValue(Key(appIdentifier), typeText);
}
