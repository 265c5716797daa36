#pragma once
// A full disk for a test: the test runs again, alone, in a private mount namespace where a
// folder is a 1 MiB filesystem of its own (nothing of the machine's disks is filled). The
// inner run sees ZUDAZU_FULL_DISK naming that folder; the outer run checks that the inner one
// ran its checks and passed.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

// The folder on the 1 MiB filesystem, in the inner run; empty in the outer one.
inline QString FullDiskFolder() {
    return qEnvironmentVariable("ZUDAZU_FULL_DISK");
}

// Fills the filesystem holding Folder until a write fails for want of room.
inline void FillDisk(const QString& Folder) {
    QFile filler(Folder + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    // The last partial block too: not even one byte more fits.
    while (filler.write("f", 1) == 1) {
    }
    ASSERT_EQ(filler.error(), QFileDevice::ResourceError) << filler.errorString().toStdString();
}

// In the outer run: runs the current test again on a fresh 1 MiB filesystem (mounted in a
// private mount namespace, as root or through a user namespace) and expects it to pass. Skips
// where the system allows neither.
inline void RunCurrentTestOnFullDisk() {
#ifdef _WIN32
    GTEST_SKIP() << "a private 1 MiB filesystem needs Linux mount namespaces";
#else
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2")
            .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
    QTemporaryDir dir;
    const QString disk = dir.path() + QStringLiteral("/disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    QStringList args;
    if (::geteuid() != 0)
        args << QStringLiteral("--map-root-user");
    args << QStringLiteral("--mount") << QStringLiteral("sh") << QStringLiteral("-c")
         << QStringLiteral("mount -t tmpfs -o size=1m zudazu-full-disk \"$1\" || exit 97; shift; exec \"$@\"")
         << QStringLiteral("sh") << disk << QCoreApplication::applicationFilePath() << filter;
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZUDAZU_FULL_DISK"), disk);
    // Under the address sanitizer the inner run checks memory but not leaks: LeakSanitizer's
    // tracer crashed inside the private mount namespace ("Tracer caught signal 11") on a build
    // whose same test passed its leak check outside it. Every other run checks leaks.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QStringLiteral("unshare"), args);
    ASSERT_TRUE(inner.waitForStarted()) << "unshare: " << inner.errorString().toStdString();
    ASSERT_TRUE(inner.waitForFinished(120000));
    const QString output = QString::fromUtf8(inner.readAll());
    if (inner.exitCode() == 97 || output.contains(QStringLiteral("unshare failed")))
        GTEST_SKIP() << "no private mount namespace here: " << output.toStdString();
    EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
#endif
}
