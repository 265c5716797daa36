#pragma once
// The program itself run from the command line, as a script runs it: no display.

#include "test_paths.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs the program with Arguments; its exit code (-1 when it did not end within a minute), and
// what it printed, standard output then standard error, in Out (UTF-8 through a pipe, on every
// platform).
inline int RunProgram(const QStringList& Arguments, QString& Out) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZUDAZU_EXECUTABLE), Arguments);
    if (!program.waitForFinished(60000))
        return -1;
    Out = QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    return program.exitCode();
}
