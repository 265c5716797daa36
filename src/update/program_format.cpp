#include "update/program_format.h"

#include <QtEndian>

namespace {

quint16 U16(const QByteArray& B, qsizetype At) {
    return qFromLittleEndian<quint16>(B.constData() + At);
}
quint32 U32(const QByteArray& B, qsizetype At) {
    return qFromLittleEndian<quint32>(B.constData() + At);
}

QString PlatformText(const QString& TargetOS) {
    if (TargetOS == QLatin1String("LINUX64"))
        return QStringLiteral("a 64-bit Linux (x86-64 ELF) program");
    if (TargetOS == QLatin1String("WIN64"))
        return QStringLiteral("a 64-bit Windows (x86-64 PE) program");
    return QStringLiteral("a 32-bit Windows (i386 PE) program");
}

// What keeps an ELF file from being an x86-64 Linux program, in a few words; empty when nothing.
QString ElfRefusal(const QByteArray& P) {
    // e_ident: class 2 = 64-bit, data 1 = little-endian; e_type 2 = executable, 3 = shared
    // object (a position-independent executable is one too); e_machine 62 = x86-64.
    if (P.size() < 64)
        return QStringLiteral("its ELF header is cut off");
    if (P.at(4) != 2 || P.at(5) != 1)
        return QStringLiteral("it is a 32-bit or big-endian ELF file");
    if (U16(P, 18) != 62)
        return QStringLiteral("it is an ELF file for machine %1, not x86-64").arg(U16(P, 18));
    const quint16 type = U16(P, 16);
    if (type != 2 && type != 3)
        return QStringLiteral("it is an ELF file of type %1, not an executable").arg(type);
    return QString();
}

// The same for a PE file and the machine and optional-header kind of a Windows platform.
QString PeRefusal(const QByteArray& P, quint16 Machine, quint16 OptionalMagic) {
    if (P.size() < 0x40)
        return QStringLiteral("its DOS header is cut off");
    const quint32 pe = U32(P, 0x3C);
    // Signature, file header (20 bytes) and the optional header's magic.
    if (qint64(pe) + 4 + 20 + 2 > P.size())
        return QStringLiteral("its PE header lies beyond the end of the file");
    if (P.mid(pe, 4) != QByteArrayLiteral("PE\0\0"))
        return QStringLiteral("it is an MS-DOS program without a PE header");
    const quint16 machine = U16(P, pe + 4);
    if (machine != Machine)
        return QStringLiteral("it is a PE file for machine 0x%1").arg(machine, 4, 16, QLatin1Char('0'));
    const quint16 characteristics = U16(P, pe + 22);
    if (characteristics & 0x2000) // IMAGE_FILE_DLL
        return QStringLiteral("it is a DLL, not a program");
    if (!(characteristics & 0x0002)) // IMAGE_FILE_EXECUTABLE_IMAGE
        return QStringLiteral("it is a PE object that is not an executable image");
    if (U16(P, pe + 24) != OptionalMagic)
        return QStringLiteral("its optional header is not a PE32%1 one")
            .arg(OptionalMagic == 0x20b ? QStringLiteral("+") : QString());
    return QString();
}

} // namespace

QStringList BuildPlatforms() {
    return {QStringLiteral("LINUX64"), QStringLiteral("WIN64"), QStringLiteral("WIN32")};
}

QString ProgramPlatformRefusal(const QByteArray& Program, const QString& TargetOS) {
    if (!BuildPlatforms().contains(TargetOS))
        return QStringLiteral("unknown platform %1 (one of %2)")
            .arg(TargetOS, BuildPlatforms().join(QStringLiteral(", ")));
    QString why;
    if (TargetOS == QLatin1String("LINUX64"))
        why = Program.startsWith("\x7f"
                                 "ELF")
                  ? ElfRefusal(Program)
                  : QStringLiteral("it has no ELF header");
    else if (!Program.startsWith("MZ"))
        why = QStringLiteral("it has no MZ header");
    else if (TargetOS == QLatin1String("WIN64"))
        why = PeRefusal(Program, 0x8664, 0x20b);
    else
        why = PeRefusal(Program, 0x14c, 0x10b);
    if (why.isEmpty())
        return why;
    return QStringLiteral("not %1: %2").arg(PlatformText(TargetOS), why);
}
