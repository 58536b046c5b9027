/*
 * Decides whether one baseline rule applies to a machine and describes how the machine departs
 * from the rule's wanted states. Matches tests each stated condition in turn and fails on the
 * first that does not hold. States reports whether the rule says anything of an aspect. Check
 * builds a CCompliance with one text per departure in its differences and the aspects involved in
 * its differing bits. ApplicationName strips the ".zlk" ending, so matching and checking both
 * compare the machine's config in the form the rule's application names take.
 */
#include "machines/CBaselineRule.h"

#include "machines/CMachine.h"

QString CBaselineRule::Firmware::Text() const
{
    // Major 5, minor 3, release 1 and suffix R give "5v3r1-R"; with no suffix stated, "5v3r1".
    const QString text = QStringLiteral("%1v%2r%3").arg(major).arg(minor).arg(release);
    return suffix.isEmpty() ? text : text + u'-' + suffix;
}

QString CBaselineRule::ApplicationName(const QString& config)
{
    // The size test keeps a bare ".zlk" whole rather than making it empty, and the ending is
    // matched case-sensitively: "Press.zlk" gives "Press", while "Press.ZLK" stays as it is.
    if (config.size() > 4 && config.endsWith(u".zlk"))
        return config.left(config.size() - 4);
    return config;
}

bool CBaselineRule::Matches(const CMachine& machine) const
{
    // An empty condition is not stated and lets every machine through.
    if (!boardModels.isEmpty() && !boardModels.contains(machine.boardModel))
        return false;
    if (!application.isEmpty() && ApplicationName(machine.config) != application)
        return false;
    if (!addresses.isEmpty()) {
        // The address condition holds when any one of the ranges contains the address; both bounds
        // of a range are inclusive.
        bool inside = false;
        for (const AddressRange& range : addresses)
            inside = inside || range.Contains(machine.address);
        if (!inside)
            return false;
    }
    // System ids must match exactly, case included.
    return systemIds.isEmpty() || systemIds.contains(machine.systemId);
}

bool CBaselineRule::States(CCompliance::Aspect aspect) const
{
    switch (aspect) {
    case CCompliance::Firmware:
        return firmware.has_value();
    case CCompliance::IoFirmware:
        return !ioFirmware.isEmpty();
    case CCompliance::Application:
        // Name, version and dataset all belong to the one Application aspect, so stating any of
        // them counts.
        return !wantedApplication.isEmpty() || !appVersion.isEmpty() || !dataset.isEmpty();
    }
    // Reached for a value that is none of the three single aspects, such as two bits combined.
    return false;
}

namespace {

QString Known(const QString& text)
{
    // Puts "unknown" in place of an empty machine value, so a difference text never shows a blank.
    return text.isEmpty() ? QStringLiteral("unknown") : text;
}

} // namespace

CCompliance CBaselineRule::Check(const CMachine& machine) const
{
    CCompliance result;
    result.ruleName = name;
    // Each difference adds its text and sets its aspect bit; several application differences share
    // the one Application bit.
    const auto differ = [&result](CCompliance::Aspect aspect, const QString& text) {
        result.differences << text;
        result.differing |= aspect;
    };

    if (firmware) {
        // fwMajor below zero marks a VERSION that was missing or did not read, so such a machine
        // never equals the wanted firmware.
        const bool known = machine.fwMajor >= 0;
        // An empty wanted suffix accepts any suffix, and suffixes compare regardless of case:
        // wanting 5v3r1 accepts 5v3r1-R and 5v3r1-X, and wanting 5v3r1-R accepts 5v3r1-r.
        const bool same = known && machine.fwMajor == firmware->major && machine.fwMinor == firmware->minor &&
                          machine.fwRelease == firmware->release &&
                          (firmware->suffix.isEmpty() ||
                           machine.fwSuffix.compare(firmware->suffix, Qt::CaseInsensitive) == 0);
        if (!same) {
            QString running = QStringLiteral("unknown");
            if (known) {
                running = QStringLiteral("%1v%2r%3")
                              .arg(machine.fwMajor)
                              .arg(machine.fwMinor)
                              .arg(machine.fwRelease);
                if (!machine.fwSuffix.isEmpty())
                    running += u'-' + machine.fwSuffix;
            }
            differ(CCompliance::Firmware,
                   QStringLiteral("firmware %1, wants %2").arg(running, firmware->Text()));
        }
    }
    // The machine's text has its white space collapsed first, so "HW 1.2  SW 3.4" equals a wanted
    // "HW 1.2 SW 3.4"; the wanted text is compared as stored.
    if (!ioFirmware.isEmpty() && machine.ioFirmware.simplified() != ioFirmware)
        differ(CCompliance::IoFirmware, QStringLiteral("I/O firmware %1, wants %2")
                                            .arg(Known(machine.ioFirmware.simplified()), ioFirmware));

    const QString running = ApplicationName(machine.config);
    const bool nameDiffers = !wantedApplication.isEmpty() && running != wantedApplication;
    const bool versionDiffers = !appVersion.isEmpty() && machine.appVersion != appVersion;
    // A differing name takes precedence, and the version then only appears beside it, so at most
    // one name-or-version difference is listed.
    if (nameDiffers) {
        // Another application: both names, with the versions when a version is wanted.
        QString has = running.isEmpty() ? QStringLiteral("none") : running;
        QString wants = wantedApplication;
        if (!appVersion.isEmpty()) {
            // The machine's version is shown only beside a real name; with no application running
            // the text reads "app none, wants Press 2.0".
            if (!running.isEmpty() && !machine.appVersion.isEmpty())
                has += u' ' + machine.appVersion;
            wants += u' ' + appVersion;
        }
        differ(CCompliance::Application, QStringLiteral("app %1, wants %2").arg(has, wants));
    } else if (versionDiffers) {
        // Same name with another version: Press at 1.9 while 2.0 is wanted gives "app Press 1.9,
        // wants 2.0".
        const QString has =
            running.isEmpty() ? Known(machine.appVersion) : running + u' ' + Known(machine.appVersion);
        differ(CCompliance::Application, QStringLiteral("app %1, wants %2").arg(has, appVersion));
    }
    // The dataset is checked apart from name and version, so a machine can have two Application
    // differences at once.
    if (!dataset.isEmpty() && machine.setup != dataset)
        differ(CCompliance::Application,
               QStringLiteral("dataset %1, wants %2").arg(Known(machine.setup), dataset));

    // A rule with no states, or a machine that meets them all, leaves no differences and is Ok.
    result.state = result.differences.isEmpty() ? CCompliance::State::Ok : CCompliance::State::Differs;
    return result;
}
