#pragma once
// The build the table of published builds holds for zudazu, as a client would put it together:
// its parts joined in order and the archive's first entry unpacked, for the tests that publish.

#include "data/dm.h"
#include "sql/sql_db.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <zip.h>

struct TStoredBuild {
    int Parts = 0;
    QStringList Versions; // each part's, in order
    qint64 Entries = -1;  // -1: no archive at all
    QString EntryName;
    QByteArray Program;
};

inline TStoredBuild ReadStoredBuild(TfmDM& DM) {
    TStoredBuild stored;
    QByteArray archive;
    TSQLQuery q(&DM.AppDBTran);
    q.SetSQL(QStringLiteral(
        "select file_data, app_ver from desktop_app_files where app_name='zudazu' order by part_no"));
    for (q.Open(); !q.Eof(); q.Next()) {
        archive += q.AsBlob(0);
        stored.Versions.append(q.AsString(1));
        ++stored.Parts;
    }
    q.Close();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(archive.constData(), static_cast<zip_uint64_t>(archive.size()), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        if (source)
            zip_source_free(source);
        return stored;
    }
    stored.Entries = zip_get_num_entries(zip, 0);
    zip_stat_t stat;
    if (stored.Entries > 0 && zip_stat_index(zip, 0, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
        stored.EntryName = QString::fromUtf8(zip_get_name(zip, 0, 0));
        stored.Program.resize(static_cast<qsizetype>(stat.size));
        if (zip_file_t* entry = zip_fopen_index(zip, 0, 0)) {
            stored.Program.resize(static_cast<qsizetype>(
                std::max<zip_int64_t>(0, zip_fread(entry, stored.Program.data(), stat.size))));
            zip_fclose(entry);
        }
    }
    zip_discard(zip);
    return stored;
}
