#include "update/program_format.h"

#include <QtEndian>

#include <algorithm>
#include <iterator>

namespace {

quint16 U16(const QByteArray& B, qsizetype At) {
    return qFromLittleEndian<quint16>(B.constData() + At);
}
quint32 U32(const QByteArray& B, qsizetype At) {
    return qFromLittleEndian<quint32>(B.constData() + At);
}

// The platforms a build is made for, and what a program of each is.
struct TPlatform {
    const char* Name; // as the table of published builds names it
    const char* Text;
    bool Elf;
    quint16 Machine;       // e_machine, or the PE file header's machine
    quint16 OptionalMagic; // PE only: 0x20b PE32+, 0x10b PE32
};
constexpr TPlatform kPlatforms[] = {
    {"LINUX64", "a 64-bit Linux (x86-64 ELF) program", true, 62, 0},
    {"WIN64", "a 64-bit Windows (x86-64 PE) program", false, 0x8664, 0x20b},
    {"WIN32", "a 32-bit Windows (i386 PE) program", false, 0x14c, 0x10b},
};

// What keeps an ELF file from being an x86-64 Linux program, in a few words; empty when nothing.
QString ElfRefusal(const QByteArray& P, quint16 Machine) {
    // e_ident: class 2 = 64-bit, data 1 = little-endian; e_type 2 = executable, 3 = shared
    // object (a position-independent executable is one too); e_machine 62 = x86-64.
    if (P.size() < 64)
        return QStringLiteral("its ELF header is cut off");
    if (P.at(4) != 2 || P.at(5) != 1)
        return QStringLiteral("it is a 32-bit or big-endian ELF file");
    if (U16(P, 18) != Machine)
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
    QStringList names;
    for (const TPlatform& p : kPlatforms)
        names.append(QLatin1String(p.Name));
    return names;
}

QString ProgramPlatformRefusal(const QByteArray& Program, const QString& TargetOS) {
    const auto platform = std::find_if(std::begin(kPlatforms), std::end(kPlatforms),
                                       [&](const TPlatform& p) { return TargetOS == QLatin1String(p.Name); });
    if (platform == std::end(kPlatforms))
        return QStringLiteral("unknown platform %1 (one of %2)")
            .arg(TargetOS, BuildPlatforms().join(QStringLiteral(", ")));
    QString why;
    if (platform->Elf)
        why = Program.startsWith("\x7f"
                                 "ELF")
                  ? ElfRefusal(Program, platform->Machine)
                  : QStringLiteral("it has no ELF header");
    else
        why = Program.startsWith("MZ") ? PeRefusal(Program, platform->Machine, platform->OptionalMagic)
                                       : QStringLiteral("it has no MZ header");
    if (why.isEmpty())
        return why;
    return QStringLiteral("not %1: %2").arg(QLatin1String(platform->Text), why);
}
