/*
 * Builds the confirmation text for what a New Install will drop. Question joins up to two
 * paragraphs, and RemovedLines gives one line per machine.
 */
#include "apps/CInstallLosses.h"

QString CInstallLosses::Question() const
{
    QStringList parts;
    // With one machine the text reads "1 machine that already runs … its current values"; with
    // more, the plural forms are used.
    if (valuesReplaced > 0)
        parts << QStringLiteral(
                     "New Install replaces the values of %1 %2 that already %3 this application (%4) "
                     "with the application's values: %5 current values are lost.")
                     .arg(valuesReplaced)
                     .arg(valuesReplaced == 1 ? QStringLiteral("machine") : QStringLiteral("machines"),
                          valuesReplaced == 1 ? QStringLiteral("runs") : QStringLiteral("run"), application,
                          valuesReplaced == 1 ? QStringLiteral("its") : QStringLiteral("their"));
    // An empty install type reads "The install", and the dataset follows a comma only when it is
    // set.
    if (!removed.isEmpty())
        parts << QStringLiteral(
                     "%1 of %2 sends one dataset%3. These datasets of the applications the machines "
                     "run now will not be on them afterwards:")
                     .arg(installType.isEmpty() ? QStringLiteral("The install") : installType, application,
                          dataset.isEmpty() ? QString() : QStringLiteral(", %1").arg(dataset));
    // Returns an empty string when there are no losses.
    return parts.join(u"\n\n");
}

QStringList CInstallLosses::RemovedLines() const
{
    QStringList lines;
    for (const Machine& machine : removed)
        lines << QStringLiteral("%1: %2 will be removed")
                     .arg(machine.name, machine.datasets.join(QStringLiteral(", ")));
    return lines;
}
