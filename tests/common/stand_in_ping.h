#pragma once
// A stand-in "ping" placed first on PATH for the lifetime of the object.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// A stand-in "ping" first on PATH. Each run takes the next line of the plan ("<status> <output>",
// an output starting with "ERR:" goes to standard error without that mark) and records its
// arguments; the plan's last line repeats once it runs out.
class StandInPing {
public:
    explicit StandInPing(const QString& Dir) : FDir(Dir), FOldPath(qgetenv("PATH")) {
        QDir().mkpath(FDir);
        QFile script(FDir + QStringLiteral("/ping"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(R"SH(#!/bin/sh
dir=$(dirname "$0")
n=$(cat "$dir/count" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" > "$dir/count"
echo "$*" >> "$dir/args"
[ -f "$dir/delay" ] && sleep "$(cat "$dir/delay")"
line=$(sed -n "${n}p" "$dir/plan")
[ -n "$line" ] || line=$(tail -n 1 "$dir/plan")
out=${line#* }
case "$out" in
    ERR:*) printf '%s\n' "${out#ERR:}" >&2 ;;
    *) printf '%s\n' "$out" ;;
esac
exit "${line%% *}"
)SH");
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        qputenv("PATH", FDir.toUtf8() + ':' + FOldPath);
    }
    ~StandInPing() { qputenv("PATH", FOldPath); }

    void Plan(const QStringList& Runs) {
        QFile::remove(FDir + QStringLiteral("/count"));
        QFile::remove(FDir + QStringLiteral("/args"));
        QFile plan(FDir + QStringLiteral("/plan"));
        EXPECT_TRUE(plan.open(QIODevice::WriteOnly | QIODevice::Truncate));
        plan.write(Runs.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    // Every run first waits this many seconds.
    void SetDelay(double Seconds) {
        QFile f(FDir + QStringLiteral("/delay"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::number(Seconds));
    }
    QStringList Args() const {
        QFile f(FDir + QStringLiteral("/args"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString FDir;
    QByteArray FOldPath;
};
