#pragma once

#include <QString>

// The install type last used for each application (by its identifier), kept in the user's settings so
// that the install dialog preselects it the next time the same application is installed.
class CInstallTypeMemory
{
public:
    // The settings group; tests give their own.
    explicit CInstallTypeMemory(QString group = QStringLiteral("InstallTypes")) : group(std::move(group)) {}

    QString Last(const QString& appIdentifier) const;
    void Remember(const QString& appIdentifier, const QString& typeText) const;

private:
    static QString Key(const QString& appIdentifier);

    QString group;
};
