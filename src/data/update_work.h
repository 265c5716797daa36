#pragma once
// The file work of the self-update, apart from the database and the window: work files created
// exclusively beside the program, the archive's directory checked before it is read, and the
// first entry unpacked into an open file within the limits. The caller verifies the unpacked
// program from that same open file, so what was checked is what gets installed.

#include "data/update_files.h"

#include <QTemporaryFile>

#include <functional>
#include <memory>

// Creates a work file from a template (see update_files.h): exclusively, never through a link
// and never over an existing file, readable and writable by its owner only, removed when the
// object goes unless setAutoRemove(false) was called. Raises Exception naming the directory.
std::unique_ptr<QTemporaryFile> CreateWorkFile(const QString& Template);

// Raises Exception when the zip archive in Zip (open for reading, Size bytes) declares more
// entries than Limits allow or a directory larger than the archive: read from its end records,
// before a zip reader allocates anything for them.
void CheckArchiveDirectory(QIODevice& Zip, qint64 Size, const TUpdateLimits& Limits);

// Writes the first entry of the archive in Zip (open for reading) to Target (open for writing,
// empty), whatever the entry's own name; false when the archive has no entry. An entry that
// declares, or unpacks to, more than Limits.MaxProgramBytes is refused before a byte beyond the
// limit is written. Tick runs between pieces of 64 KiB, so the window can repaint.
bool UnpackFirstEntry(QFileDevice& Zip, QFileDevice& Target, const TUpdateLimits& Limits,
                      const std::function<void()>& Tick);
