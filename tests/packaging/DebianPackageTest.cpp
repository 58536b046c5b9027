// The Debian package made with cpack: the programs, the launcher, the default ini, the desktop entry and
// the icons at their places under /usr, the run-time dependencies declared, and the launcher that starts
// the program in the user's settings folder with a copy of the default ini.

#include "TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

QString RunTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(300000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

} // namespace

TEST(DebianPackage, HoldsTheDesktopApplicationAndItsLauncher)
{
    const QString dpkgDeb = QStandardPaths::findExecutable(u"dpkg-deb"_qs);
    if (dpkgDeb.isEmpty())
        GTEST_SKIP() << "dpkg-deb is not installed: the Debian package cannot be built or read here";

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    int code = -1;
    // gzip: the package's contents are what is checked, and gzip is the quickest.
    const QString cpack = RunTool(QStringLiteral(CPACK_COMMAND),
                                  {"-G", "DEB", "--config", QStringLiteral(CPACK_CONFIG), "-B", work.path(),
                                   "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip"},
                                  &code);
    ASSERT_EQ(code, 0) << cpack.toStdString();
    const QStringList debs = QDir(work.path()).entryList({u"toviconf_*.deb"_qs}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << cpack.toStdString();
    const QString deb = work.filePath(debs.first());

    const QString contents = RunTool(dpkgDeb, {"-c", deb});
    for (const char* path :
         {"./usr/bin/toviconf", "./usr/bin/tovictl", "./usr/bin/tovisim", "./usr/bin/toviconf-launch",
          "./usr/share/toviconf/toviconf.ini", "./usr/share/applications/toviconf.desktop",
          "./usr/share/icons/hicolor/scalable/apps/toviconf.svg",
          "./usr/share/icons/hicolor/48x48/apps/toviconf.png",
          "./usr/share/icons/hicolor/256x256/apps/toviconf.png",
          "./usr/lib/systemd/user/toviconf-backup.service", "./usr/lib/systemd/user/toviconf-backup.timer"})
        EXPECT_TRUE(contents.contains(QString::fromLatin1(path) + u'\n')) << path;
    EXPECT_TRUE(contents.contains(QRegularExpression(u"^-rwxr-xr-x .* ./usr/bin/toviconf-launch$"_qs,
                                                     QRegularExpression::MultilineOption)));

    const QString depends = RunTool(dpkgDeb, {"-f", deb, "Depends"});
    for (const char* package :
         {"libqt6widgets6", "libqt6network6", "libqt6gui6", "libqt6sql6-sqlite", "libssl3", "liblzo2-2"})
        EXPECT_TRUE(depends.contains(QString::fromLatin1(package)))
            << package << " in " << depends.toStdString();

    // The desktop entry starts the launcher and names the icon.
    const QString root = work.filePath(u"root"_qs);
    ASSERT_EQ((RunTool(dpkgDeb, {"-x", deb, root}, &code), code), 0);
    const QByteArray desktop = ReadAll(root + u"/usr/share/applications/toviconf.desktop"_qs);
    EXPECT_TRUE(desktop.contains("\nExec=toviconf-launch\n")) << desktop.toStdString();
    EXPECT_TRUE(desktop.contains("\nIcon=toviconf\n"));
    EXPECT_TRUE(ReadAll(root + u"/usr/share/toviconf/toviconf.ini"_qs).contains("name="));

    // The scheduled backup: a daily timer that nothing enables, running the store-only backup of the
    // machines a discovery finds with the password from the user's private file.
    EXPECT_FALSE(contents.contains(u"timers.target.wants"_qs)) << "not enabled by the package";
    EXPECT_FALSE(RunTool(dpkgDeb, {"-I", deb}).contains(u"postinst"_qs));
    const QByteArray service = ReadAll(root + u"/usr/lib/systemd/user/toviconf-backup.service"_qs);
    EXPECT_TRUE(service.contains("\nType=oneshot\n")) << service.toStdString();
    EXPECT_TRUE(service.contains("\nExecStart=tovictl backup --discover --store-only --password-file "
                                 "%E/toviconf/backup-password"))
        << service.toStdString();
    const QByteArray timer = ReadAll(root + u"/usr/lib/systemd/user/toviconf-backup.timer"_qs);
    EXPECT_TRUE(timer.contains("\nOnCalendar=daily\n")) << timer.toStdString();
    EXPECT_TRUE(timer.contains("\nWantedBy=timers.target\n")) << timer.toStdString();

    // The launcher, with the program replaced by a stand-in that reports its folder and its ini.
    const QString program = root + u"/usr/bin/toviconf"_qs;
    QFile::remove(program);
    WriteAll(program, "#!/bin/sh\npwd\ncat toviconf.ini\necho \"args $*\"\n");
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString config = work.filePath(u"config"_qs);
    environment.insert(u"XDG_CONFIG_HOME"_qs, config);
    const QString launcher = root + u"/usr/bin/toviconf-launch"_qs;
    QString first = RunTool(launcher, {"--x"}, &code, environment);
    EXPECT_EQ(code, 0) << first.toStdString();
    EXPECT_TRUE(first.startsWith(config + u"/toviconf\n"_qs)) << first.toStdString();
    EXPECT_TRUE(first.contains(u"name="_qs));
    EXPECT_TRUE(first.contains(u"args --x"_qs));
    // The user's copy is writable and is kept at the next start: the adapter chosen stays.
    WriteAll(config + u"/toviconf/toviconf.ini"_qs, "[misc]\r\nname=Toviconf\r\nadapter=2\r\n");
    const QString second = RunTool(launcher, {}, &code, environment);
    EXPECT_TRUE(second.contains(u"adapter=2"_qs)) << second.toStdString();
}
