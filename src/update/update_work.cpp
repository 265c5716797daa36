/*
 * Checks a zip archive's directory by hand, then lets libzip unpack its first entry, with both
 * steps reading the same open device. UnpackFirstEntry runs CheckArchiveDirectory first, so an
 * archive with contradictory records or too many entries is refused before libzip opens it.
 * DeviceSourceCallback then serves libzip's requests from that device, whose read position both
 * steps share. The unpacked bytes are counted against the limit before they reach the target.
 * Failures are thrown as Exception, while an archive without entries gives false.
 */
#include "update/update_work.h"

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
    // Borrowed from the caller: neither the close nor the free command closes it.
    QIODevice* Device;
    qint64 Size;
    // Holds the reason for the last failed command until libzip asks for it with ZIP_SOURCE_ERROR.
    zip_error_t Error;
};

zip_int64_t DeviceSourceCallback(void* UserData, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
    auto* s = static_cast<TDeviceSource*>(UserData);
    switch (Command) {
    case ZIP_SOURCE_OPEN:
        // The directory check leaves the device somewhere in the middle, so each opening starts
        // again from byte 0.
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
        // Zero tells libzip that the data has ended; a count below Length is a valid short read.
        return n;
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(Data);
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(s->Size);
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->Error, Data, Length);
    case ZIP_SOURCE_SEEK: {
        // Data holds an offset and what it is relative to. The helper turns them into an absolute
        // position within 0 to Size, or sets Error and returns a negative value.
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
        // Listing seek and tell marks the source as seekable, which libzip needs to reach the
        // directory at the archive's end. The list ends at -1.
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
    // Handed over still open, so the caller writes through the very handle that created the file.
    return file;
}

namespace {

// Record signatures as U32 reads them, low byte first: the bytes 50 4B 06 06 become 0x06064b50.
constexpr quint32 kZip64EndRecord = 0x06064b50;
constexpr quint32 kZip64Locator = 0x07064b50;
constexpr quint32 kDirectoryEntry = 0x02014b50;

[[noreturn]] void Damaged(const QString& Why) {
    throw Exception(QStringLiteral("更新包已损坏：%1").arg(Why));
}

QByteArray ReadAt(QIODevice& Zip, qint64 At, qint64 Count) {
    if (!Zip.seek(At))
        throw Exception(QStringLiteral("无法读取更新包：%1").arg(Zip.errorString()));
    QByteArray bytes = Zip.read(Count);
    // A short read counts as a failure, so callers can use fixed offsets into the result without
    // checking its length again.
    if (bytes.size() != Count)
        throw Exception(QStringLiteral("无法读取更新包：%1").arg(Zip.errorString()));
    return bytes;
}

// These three readers check no bounds: At plus the field's width must lie within B. They accept
// unaligned positions.
quint16 U16(const QByteArray& B, qsizetype At) {
    return qFromLittleEndian<quint16>(B.constData() + At);
}
quint32 U32(const QByteArray& B, qsizetype At) {
    return qFromLittleEndian<quint32>(B.constData() + At);
}
quint64 U64(const QByteArray& B, qsizetype At) {
    return qFromLittleEndian<quint64>(B.constData() + At);
}

// A 32-bit field of the end record agrees with its zip64 value when it holds it or is saturated.
bool Agrees(quint64 Narrow, quint64 Saturated, quint64 Wide) {
    return Narrow == Wide || Narrow == Saturated;
}

} // namespace

qint64 CheckArchiveDirectory(QIODevice& Zip, qint64 Size, const TUpdateLimits& Limits) {
    // The end record: 22 bytes and a comment of up to 65,535 that must reach the archive's end.
    // Exactly one may be there: a reader that picked another one than this check would read
    // another directory.
    const qint64 tailSize = std::min<qint64>(Size, 22 + 65535);
    const qint64 tailAt = Size - tailSize;
    const QByteArray tail = ReadAt(Zip, tailAt, tailSize);
    const QByteArray signature("PK\x05\x06", 4);
    const qsizetype at = tail.lastIndexOf(signature);
    if (at < 0 || at + 22 > tail.size())
        throw Exception(QStringLiteral("无法读取更新包：找不到压缩包的目录"));
    // The search must not start at -1, which Qt takes as the last position: with the record at 0
    // it would find that same record again.
    if (at > 0 && tail.lastIndexOf(signature, at - 1) >= 0)
        Damaged(QStringLiteral("有不止一个目录结束记录"));
    if (at + 22 + U16(tail, at + 20) != tail.size())
        Damaged(QStringLiteral("目录结束记录与文件长度不符"));
    // Turns the index in the tail into an archive position. For 100,000 bytes the tail starts at
    // 34,443, so a record at index 65,535 lies at 99,978, exactly 22 bytes before the end.
    const qint64 endAt = tailAt + at;
    quint64 disk = U16(tail, at + 4), directoryDisk = U16(tail, at + 6);
    quint64 entriesHere = U16(tail, at + 8), entries = U16(tail, at + 10);
    quint64 directorySize = U32(tail, at + 12), directoryAt = U32(tail, at + 16);
    // The directory must end where the next record begins: here the end record, or the zip64
    // record if one is found below.
    qint64 directoryEnd = endAt;

    // A zip64 archive: readers take the second end record whenever its locator is there, so its
    // values are the ones that count, and the first record's must agree with them.
    const QByteArray locator = endAt >= 20 + 56 ? ReadAt(Zip, endAt - 20, 20) : QByteArray();
    // The locator has a fixed place, the 20 bytes just before the end record. The 76 bytes
    // required above leave room for it and the smallest zip64 record.
    if (!locator.isEmpty() && U32(locator, 0) == kZip64Locator) {
        const quint64 recordAt = U64(locator, 8);
        if (U32(locator, 4) != 0 || U32(locator, 16) != 1)
            Damaged(QStringLiteral("分卷压缩包"));
        // This bound also keeps the cast to qint64 and the subtraction below from wrapping.
        if (recordAt > static_cast<quint64>(endAt - 20 - 56))
            Damaged(QStringLiteral("zip64 目录记录的位置不对"));
        const QByteArray record = ReadAt(Zip, static_cast<qint64>(recordAt), 56);
        // The record's size field leaves out its first 12 bytes, so the smallest record, 56 bytes,
        // says 44. It must end right at the locator: with endAt 1000 and recordAt 924, 980 - 924 -
        // 12 = 44.
        if (U32(record, 0) != kZip64EndRecord || U64(record, 4) < 44 ||
            U64(record, 4) != static_cast<quint64>(endAt - 20) - recordAt - 12)
            Damaged(QStringLiteral("zip64 目录记录的位置不对"));
        const quint64 wideDisk = U32(record, 16), wideDirectoryDisk = U32(record, 20);
        const quint64 wideEntriesHere = U64(record, 24), wideEntries = U64(record, 32);
        const quint64 wideSize = U64(record, 40), wideAt = U64(record, 48);
        // An entry count of 0xFFFF in the first record agrees with 70,000 here, but 12 does not
        // agree with 13.
        if (!Agrees(disk, 0xFFFF, wideDisk) || !Agrees(directoryDisk, 0xFFFF, wideDirectoryDisk) ||
            !Agrees(entriesHere, 0xFFFF, wideEntriesHere) || !Agrees(entries, 0xFFFF, wideEntries) ||
            !Agrees(directorySize, 0xFFFFFFFF, wideSize) || !Agrees(directoryAt, 0xFFFFFFFF, wideAt))
            Damaged(QStringLiteral("两条目录结束记录互相矛盾"));
        disk = wideDisk;
        directoryDisk = wideDirectoryDisk;
        entriesHere = wideEntriesHere;
        entries = wideEntries;
        directorySize = wideSize;
        directoryAt = wideAt;
        directoryEnd = static_cast<qint64>(recordAt);
    }
    if (disk != 0 || directoryDisk != 0)
        Damaged(QStringLiteral("分卷压缩包"));
    if (entriesHere != entries)
        Damaged(QStringLiteral("目录结束记录中的文件数互相矛盾"));
    // Capped before the cast, since a huge count would otherwise turn negative and pass the limit.
    if (const QString refusal =
            EntriesRefusal(static_cast<qint64>(std::min<quint64>(entries, INT64_MAX)), Limits);
        !refusal.isEmpty())
        throw Exception(refusal);
    // The first comparison guards the subtraction in the second from wrapping below zero.
    if (directoryAt > static_cast<quint64>(directoryEnd) ||
        directorySize != static_cast<quint64>(directoryEnd) - directoryAt)
        Damaged(QStringLiteral("目录的位置和大小与结束记录不符"));

    // The directory itself, entry by entry, with a hard cap: whatever the records say, no more
    // than the limit's entries are ever read, and they must fill the directory exactly.
    qint64 count = 0;
    qint64 pos = static_cast<qint64>(directoryAt);
    while (pos < directoryEnd) {
        if (directoryEnd - pos < 46)
            Damaged(QStringLiteral("目录中有残缺的记录"));
        const QByteArray header = ReadAt(Zip, pos, 46);
        if (U32(header, 0) != kDirectoryEntry)
            Damaged(QStringLiteral("目录中有不是文件记录的数据"));
        ++count;
        if (const QString refusal = EntriesRefusal(count, Limits); !refusal.isEmpty())
            throw Exception(QStringLiteral("%1（目录中的记录比声明的多）").arg(refusal));
        // A record is 46 fixed bytes, then name, extra field and comment: a 10-byte name alone
        // gives a step of 56. The step may overshoot the directory's end, which the check after
        // the loop catches.
        pos += 46 + U16(header, 28) + U16(header, 30) + U16(header, 32);
    }
    if (pos != directoryEnd || count != static_cast<qint64>(entries))
        Damaged(QStringLiteral("目录中的文件数与结束记录不符"));
    return count;
}

bool UnpackFirstEntry(QFileDevice& Zip, QFileDevice& Target, const TUpdateLimits& Limits,
                      const std::function<void()>& Tick) {
    const qint64 size = Zip.size();
    const qint64 entries = CheckArchiveDirectory(Zip, size, Limits);
    // Declared before the archive's guard and so destroyed after it: discarding the archive still
    // calls the callback with this object.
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
    // The reader checks that every entry's own header agrees with the directory.
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip) {
        // A failed open does not take over the source, so it is freed here; after a successful one
        // the archive owns it.
        zip_source_free(source);
        throw Exception(
            QStringLiteral("无法读取更新包 %1：%2").arg(Native(Zip.fileName()), ZipErrorText(&error)));
    }
    const std::unique_ptr<zip_t, void (*)(zip_t*)> guard(zip, [](zip_t* z) { zip_discard(z); });
    // Confirms that libzip found the same directory as the check above.
    if (zip_get_num_entries(zip, 0) != entries)
        throw Exception(QStringLiteral("更新包已损坏：压缩库读到的文件数与目录不符"));
    if (entries < 1)
        return false;

    zip_stat_t stat;
    if (zip_stat_index(zip, 0, 0, &stat) != 0)
        throw Exception(QStringLiteral("更新包 %1 已损坏：%2")
                            .arg(Native(Zip.fileName()), QString::fromUtf8(zip_strerror(zip))));
    // An early refusal, before any unpacking, when the entry declares its size.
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
    // Destroyed before the archive's guard, so the entry is closed while its archive still exists.
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entryGuard(entry, zip_fclose);
    // The declared size may lie: the bytes are counted as they come.
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    qint64 written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(entry, buffer.get(), 1 << 16);
        if (n < 0)
            throw Exception(QStringLiteral("更新包 %1 已损坏：%2")
                                .arg(Native(Zip.fileName()), QString::fromUtf8(zip_file_strerror(entry))));
        if (n == 0)
            break;
        // Tested before the write: a program of exactly the limit passes, and a piece that would
        // cross it is refused whole.
        const QString refusal = ProgramRefusal(written + n, Limits);
        if (!refusal.isEmpty())
            throw Exception(refusal);
        if (Target.write(buffer.get(), n) != n)
            throw Exception(
                QStringLiteral("无法写入 %1：%2").arg(Native(Target.fileName()), Target.errorString()));
        written += n;
        // Tick may throw to cancel the unpacking; the guards then release the entry and the
        // archive, and the target keeps what was written so far.
        if (Tick)
            Tick();
    }
    // Writes are buffered, so a full disk may show only here; true is returned only after the
    // buffer has been handed to the system.
    if (!Target.flush())
        throw Exception(
            QStringLiteral("无法写入 %1：%2").arg(Native(Target.fileName()), Target.errorString()));
    return true;
}
