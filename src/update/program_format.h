#pragma once
// What kind of program a file is, read from its header alone: the signing tool signs a build
// only for the platform its bytes can run on, so a Linux build never goes out stamped for
// Windows PCs, nor a library or a script for any of them.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The platforms a build can be made and signed for, as the table of published builds names them.
QStringList BuildPlatforms();

// Why Program is not a program of the platform TargetOS (empty when it is): LINUX64 takes an
// x86-64 ELF executable (PIE included), WIN64 an x86-64 PE executable, WIN32 an i386 one; a
// library, a script, a damaged header or an unknown platform are refused.
QString ProgramPlatformRefusal(const QByteArray& Program, const QString& TargetOS);
