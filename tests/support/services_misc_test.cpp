#include "common/temp_home.h"
#include "support/app_identity.h"
#include "support/command_line.h"
#include "support/date_time.h"
#include "support/no_core_dump.h"
#include "support/user_session.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cstdlib>

#include "common/qt_print.h"

#include <gtest/gtest.h>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

TEST(CommandLine, SwitchRule) {
    // What is left after the dashes has to equal the name in full and in case. "--admin=yes" is
    // cut to "admin" and matches, while "--administrator" does not.
    const struct {
        const char* arg;
        const char* name;
        bool match;
    } cases[] = {
        {"-admin", "admin", true},
        {"--admin", "admin", true},
        {"--admin=yes", "admin", true},
        {"--admin=1", "admin", true},
        {"--ADMIN", "admin", false},
        {"--Admin", "admin", false},
        {"/admin", "admin", false},
        {"admin", "admin", false},
        {"-admin=1", "admin", false}, // only the two-dash form cuts at "="
        {"---admin", "admin", false},
        {"-", "", false},
        {"--", "", true}, // longer than one character; nothing left equals the empty name
        {"-skip-upgrade", "skip-upgrade", true},
        {"--skip-upgrade", "skip-upgrade", true},
        {"--full-screen", "full-screen", true},
        {"--administrator", "admin", false},
    };
    for (const auto& c : cases) {
        const QStringList args{QStringLiteral("zudazu"), QString::fromUtf8(c.arg)};
        EXPECT_EQ(HasSwitch(args, QString::fromUtf8(c.name)), c.match) << c.arg << " / " << c.name;
    }
    // The program's own name is not an argument.
    EXPECT_FALSE(HasSwitch({QStringLiteral("-admin")}, QStringLiteral("admin")));
    // A switch counts at a later position too, here behind a plain argument.
    EXPECT_TRUE(HasSwitch({QStringLiteral("zudazu"), QStringLiteral("x"), QStringLiteral("--admin")},
                          QStringLiteral("admin")));
}

TEST(AppIdentity, PerUserDirectory) {
    TTempHome home;
    EXPECT_EQ(GetVendorName(), QStringLiteral("Varnholt"));
    EXPECT_EQ(GetApplicationName(), QStringLiteral("zudazu"));
    EXPECT_EQ(AppConfigDir(), home.AppDir());
    EXPECT_FALSE(AppConfigDir().endsWith(QStringLiteral("//")));
    EXPECT_TRUE(AppConfigFile().endsWith(QStringLiteral("/Varnholt/zudazu/zudazu.cfg")));
    // This has to come before InstallAppIdentity, which creates the folder and would hide a path
    // function that had created it already.
    EXPECT_FALSE(QFileInfo::exists(home.AppDir())) << "the path functions create nothing";
    InstallAppIdentity();
    EXPECT_TRUE(QFileInfo(home.AppDir()).isDir()) << "vendor and application folders created at start-up";
}

TEST(UserSession, ComputerName) {
    // qgetenv returns a null array for an unset variable but an empty one for a variable set to
    // nothing, so isNull at the end tells whether there is a value to restore.
    const QByteArray old = qgetenv("COMPUTERNAME");
#ifdef Q_OS_WIN
    // qputenv's bytes are in the ANSI code page there; the name is set as wide characters.
    _wputenv_s(L"COMPUTERNAME", L"车间电脑-1");
#else
    qputenv("COMPUTERNAME", QStringLiteral("车间电脑-1").toUtf8());
#endif
    {
        // UserSession() is non-null only while this object lives, so the block's end is part of
        // the test.
        TUserSessionLifetime session;
        ASSERT_NE(UserSession(), nullptr);
        EXPECT_EQ(UserSession()->ComputerName, QStringLiteral("车间电脑-1"));
        EXPECT_TRUE(UserSession()->Values.isEmpty());
    }
    EXPECT_EQ(UserSession(), nullptr);
    qunsetenv("COMPUTERNAME");
    // Unset: Windows leaves the name empty; elsewhere the host name stands in.
#ifdef Q_OS_WIN
    EXPECT_EQ(TUserSession().ComputerName, QString());
#else
    EXPECT_EQ(TUserSession().ComputerName, QSysInfo::machineHostName());
#endif
    if (!old.isNull())
        qputenv("COMPUTERNAME", old);
}

TEST(DateTime, SerialDays) {
    const struct {
        double serial;
        QDateTime time;
    } cases[] = {
        {0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        {1.25, QDateTime(QDate(1899, 12, 31), QTime(6, 0))},
        {-1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0))},
        {-53780, QDateTime(QDate(1752, 10, 1), QTime(0, 0))},
        {2958465, QDateTime(QDate(9999, 12, 31), QTime(0, 0))},
        {45413.5 + 1.0 / 48, QDateTime(QDate(2024, 5, 1), QTime(12, 30))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTimeToQDateTime(c.serial), c.time) << c.serial;
        EXPECT_NEAR(QDateTimeToDateTime(c.time), c.serial, 1e-9) << c.serial;
    }
    // A value a hair before midnight rounds to the next day, not to 24:00.
    EXPECT_EQ(DateTimeToQDateTime(1 - 1e-12), QDateTime(QDate(1899, 12, 31), QTime(0, 0)));
}

#ifdef Q_OS_LINUX
// A crash leaves no core file: a child that allows core files crashes in a folder of its own,
// once as any program does (the system writes its core, or the test cannot tell) and once after
// asking not to be dumped.
TEST(NoCoreDump, ACrashWritesNoCoreFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    const auto crash = [&](bool Guarded) {
        const pid_t child = ::fork();
        if (child == 0) { // nothing that allocates from here on
            const rlimit any{RLIM_INFINITY, RLIM_INFINITY};
            ::setrlimit(RLIMIT_CORE, &any);
            if (::chdir(folder.constData()) != 0)
                ::_exit(2);
            if (Guarded)
                KeepOutOfCoreDumps();
            ::signal(SIGSEGV, SIG_DFL);
            ::raise(SIGSEGV);
            ::_exit(3);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        return WCOREDUMP(status) != 0;
    };
    if (!crash(false))
        GTEST_SKIP() << "this system writes no core files (core_pattern, limits)";
    EXPECT_FALSE(crash(true)) << "a core file was written";
}
#endif
