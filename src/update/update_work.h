#pragma once
// The file work of the self-update, apart from the database and the window: work files created
// exclusively beside the program, the archive's directory checked before it is read, and the
// first entry unpacked into an open file within the limits. The caller verifies the unpacked
// program from that same open file, so what was checked is what gets installed.

#include "update/update_files.h"

#include <QTemporaryFile>

#include <functional>
#include <memory>

// Creates a work file from a template (see update_files.h): exclusively, never through a link
// and never over an existing file, readable and writable by its owner only, removed when the
// object goes unless setAutoRemove(false) was called. Raises Exception naming the directory.
std::unique_ptr<QTemporaryFile> CreateWorkFile(const QString& Template);

// The number of entries of the zip archive in Zip (open for reading, Size bytes), counted in its
// central directory before a zip reader allocates anything for them. Raises Exception when
// the archive has more entries than Limits allow (however few its end records declare), when
// its records disagree with each other (two end records, a zip64 record that differs from the
// first, a directory that does not end where they say or holds another number of entries), or
// when it spans disks. Reads at most the limit's entries, piece by piece.
qint64 CheckArchiveDirectory(QIODevice& Zip, qint64 Size, const TUpdateLimits& Limits);

// Writes the first entry of the archive in Zip (open for reading) to Target (open for writing,
// empty), whatever the entry's own name; false when the archive has no entry. An entry that
// declares, or unpacks to, more than Limits.MaxProgramBytes is refused before a byte beyond the
// limit is written. Tick runs between pieces of 64 KiB, so the window can repaint.
bool UnpackFirstEntry(QFileDevice& Zip, QFileDevice& Target, const TUpdateLimits& Limits,
                      const std::function<void()>& Tick);
