/*
 * Creates exclusive work files and unpacks the first entry of a downloaded zip through a device
 * that is already open. UnpackFirstEntry has CheckArchiveDirectory examine the archive's tail
 * first, then hands libzip a callback source over the same device, so the archive isn't reopened
 * by name. Both functions move that device's position, so a caller can't rely on it afterwards.
 * Failures are raised as Exception; an archive without entries gives false instead.
 */
#include "data/update_work.h"

#include "support/exception.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <zip.h>

namespace {

QString Native(const QString& Path) {
    return QDir::toNativeSeparators(Path);
}

// A zip source that reads an open device, so the archive that was written is the one read.
struct TDeviceSource {
    QIODevice* Device;
    // Measured once before opening: STAT reports it and seeks are computed against it, so the
    // archive must not change meanwhile.
    qint64 Size;
    // The callback can return only -1, so the cause waits here until libzip fetches it with
    // ZIP_SOURCE_ERROR.
    zip_error_t Error;
};

zip_int64_t DeviceSourceCallback(void* UserData, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
    auto* s = static_cast<TDeviceSource*>(UserData);
    switch (Command) {
    case ZIP_SOURCE_OPEN:
        if (!s->Device->seek(0)) {
            zip_error_set(&s->Error, ZIP_ER_SEEK, 0);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_READ: {
        const qint64 n = s->Device->read(static_cast<char*>(Data), static_cast<qint64>(Length));
        if (n < 0) {
            zip_error_set(&s->Error, ZIP_ER_READ, 0);
            return -1;
        }
        return n;
    }
    // Nothing to release: the device belongs to the caller and the structure to UnpackFirstEntry's
    // stack frame.
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(Data);
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(s->Size);
        // Only the size is known, and the valid bit tells libzip that this field may be used.
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->Error, Data, Length);
    case ZIP_SOURCE_SEEK: {
        // Data carries an offset and its origin. The helper turns them into an absolute position
        // within the archive and records its own error, so the branch below only passes -1 on.
        const zip_int64_t at =
            zip_source_seek_compute_offset(static_cast<zip_uint64_t>(s->Device->pos()),
                                           static_cast<zip_uint64_t>(s->Size), Data, Length, &s->Error);
        if (at < 0)
            return -1;
        if (!s->Device->seek(at)) {
            zip_error_set(&s->Error, ZIP_ER_SEEK, 0);
            return -1;
        }
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return s->Device->pos();
    case ZIP_SOURCE_SUPPORTS:
        // The list ends with -1. SEEK and TELL have to be in it because a zip is read starting
        // from the directory at its end.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&s->Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

QString ZipErrorText(zip_error_t* Error) {
    return QString::fromUtf8(zip_error_strerror(Error));
}

} // namespace

std::unique_ptr<QTemporaryFile> CreateWorkFile(const QString& Template) {
    // QTemporaryFile creates with O_CREAT | O_EXCL and mode 0600 (CREATE_NEW on Windows): an
    // existing file or a planted link makes it try another random name, never open the old one.
    auto file = std::make_unique<QTemporaryFile>(Template);
    if (!file->open())
        throw Exception(QStringLiteral("无法在 %1 中创建更新文件：%2")
                            .arg(Native(QFileInfo(Template).absolutePath()), file->errorString()));
    return file;
}

// The tail covers an end record with the longest comment plus the 20-byte zip64 locator in front
// of it, 65,577 bytes in all; a 1,000-byte archive is simply read whole. When no end record turns
// up, the function returns quietly and judging the file is left to the zip reader.
void CheckArchiveDirectory(QIODevice& Zip, qint64 Size, const TUpdateLimits& Limits) {
    // The end record (22 bytes and a comment of up to 65,535) holds the entry count and the
    // directory's size. Every candidate record in the tail is checked, so a reader that picks
    // another one than we would still finds nothing beyond the limits.
    const qint64 tailSize = std::min<qint64>(Size, 22 + 65535 + 20);
    if (!Zip.seek(Size - tailSize))
        throw Exception(QStringLiteral("无法读取更新包：%1").arg(Zip.errorString()));
    const QByteArray tail = Zip.read(tailSize);
    if (tail.size() != tailSize)
        throw Exception(QStringLiteral("无法读取更新包：%1").arg(Zip.errorString()));
    const auto u16 = [&](qsizetype At) { return qFromLittleEndian<quint16>(tail.constData() + At); };
    const auto u32 = [&](qsizetype At) { return qFromLittleEndian<quint32>(tail.constData() + At); };
    const auto u64 = [](const QByteArray& B, qsizetype At) {
        return qFromLittleEndian<quint64>(B.constData() + At);
    };
    // Starting 22 bytes before the end keeps the fixed part of a record inside the tail. A shorter
    // tail makes the start negative and the loop doesn't run.
    for (qsizetype at = tail.size() - 22; at >= 0; --at) {
        if (u32(at) != 0x06054b50)
            continue;
        quint64 entries = u16(at + 10);
        quint64 directory = u32(at + 12);
        // A zip64 archive keeps the real values in a second record, found through its locator.
        if ((entries == 0xFFFF || directory == 0xFFFFFFFF) && at >= 20 && u32(at - 20) == 0x07064b50) {
            // The locator holds the record's offset from the start of the archive. A value above
            // INT64_MAX turns negative in the cast, hence the first test; Size - 56 leaves room
            // for the record's fixed part.
            const auto record = static_cast<qint64>(u64(tail, at - 20 + 8));
            if (record < 0 || record > Size - 56 || !Zip.seek(record))
                throw Exception(QStringLiteral("更新包已损坏"));
            const QByteArray z = Zip.read(56);
            if (z.size() != 56 || qFromLittleEndian<quint32>(z.constData()) != 0x06064b50)
                throw Exception(QStringLiteral("更新包已损坏"));
            entries = u64(z, 32);
            directory = u64(z, 40);
        }
        // Clamping keeps a huge count huge: 2^64 - 1 cast directly would become -1 and look
        // smaller than the limit.
        const QString refusal =
            EntriesRefusal(static_cast<qint64>(std::min<quint64>(entries, INT64_MAX)), Limits);
        if (!refusal.isEmpty())
            throw Exception(refusal);
        if (directory > static_cast<quint64>(Size))
            throw Exception(QStringLiteral("更新包已损坏"));
    }
}

bool UnpackFirstEntry(QFileDevice& Zip, QFileDevice& Target, const TUpdateLimits& Limits,
                      const std::function<void()>& Tick) {
    const qint64 size = Zip.size();
    CheckArchiveDirectory(Zip, size, Limits);
    // libzip keeps this structure's address, so it must outlive the archive handle. Locals are
    // destroyed in reverse order: the entry closes first, then the archive, then the errors, so
    // the guards below must keep their order.
    TDeviceSource device{&Zip, size, {}};
    zip_error_init(&device.Error);
    const std::unique_ptr<zip_error_t, void (*)(zip_error_t*)> deviceError(&device.Error, zip_error_fini);
    zip_error_t error;
    zip_error_init(&error);
    const std::unique_ptr<zip_error_t, void (*)(zip_error_t*)> errorGuard(&error, zip_error_fini);
    zip_source_t* source = zip_source_function_create(DeviceSourceCallback, &device, &error);
    if (!source)
        throw Exception(
            QStringLiteral("无法读取更新包 %1：%2").arg(Native(Zip.fileName()), ZipErrorText(&error)));
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!zip) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it and frees it.
        zip_source_free(source);
        throw Exception(
            QStringLiteral("无法读取更新包 %1：%2").arg(Native(Zip.fileName()), ZipErrorText(&error)));
    }
    const std::unique_ptr<zip_t, void (*)(zip_t*)> guard(zip, [](zip_t* z) { zip_discard(z); });
    if (zip_get_num_entries(zip, 0) < 1)
        return false;

    zip_stat_t stat;
    if (zip_stat_index(zip, 0, 0, &stat) != 0)
        throw Exception(QStringLiteral("更新包 %1 已损坏：%2")
                            .arg(Native(Zip.fileName()), QString::fromUtf8(zip_strerror(zip))));
    // A declared size over the limit is refused before anything is written. When the size is
    // unknown, the count in the loop decides alone.
    if (stat.valid & ZIP_STAT_SIZE) {
        const QString refusal =
            ProgramRefusal(static_cast<qint64>(std::min<zip_uint64_t>(stat.size, INT64_MAX)), Limits);
        if (!refusal.isEmpty())
            throw Exception(refusal);
    }
    zip_file_t* entry = zip_fopen_index(zip, 0, 0);
    if (!entry)
        throw Exception(QStringLiteral("无法读取更新包 %1：%2")
                            .arg(Native(Zip.fileName()), QString::fromUtf8(zip_strerror(zip))));
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entryGuard(entry, zip_fclose);
    // The declared size may lie: the bytes are counted as they come.
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    qint64 written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer.get(), 1 << 16);
        // libzip compares the checksum when it reaches the end of the data, so a damaged entry may
        // fail only after its bytes were written. Target then holds a partial or bad program, and
        // the exception is the only sign of it.
        if (n < 0)
            throw Exception(QStringLiteral("更新包 %1 已损坏：%2")
                                .arg(Native(Zip.fileName()), QString::fromUtf8(zip_file_strerror(entry))));
        if (n == 0)
            break;
        // Tested before the write, so Target doesn't grow past the limit: the third full piece is
        // judged as 196,608 bytes while 131,072 are written.
        const QString refusal = ProgramRefusal(written + n, Limits);
        if (!refusal.isEmpty())
            throw Exception(refusal);
        if (Target.write(buffer.get(), n) != n)
            throw Exception(
                QStringLiteral("无法写入 %1：%2").arg(Native(Target.fileName()), Target.errorString()));
        written += n;
        if (Tick)
            Tick();
    }
    // Writes may still sit in Qt's buffer, so a full disk can show up only here.
    if (!Target.flush())
        throw Exception(
            QStringLiteral("无法写入 %1：%2").arg(Native(Target.fileName()), Target.errorString()));
    return true;
}
