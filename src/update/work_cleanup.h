#pragma once
// The program's own work files that a run ended in the middle of its work (a crash, a killed
// process, a power cut) left behind: the update's unpacked build and archive beside the program,
// the restart scripts and the print pages in the temporary (and runtime) folder. At start the
// ones older than a day are removed; names of any other pattern, links and folders are never
// touched.

#include <QDateTime>
#include <QString>
#include <QStringList>

// The print page's template in the temporary folder Dir ("XXXXXX" replaced at creation).
QString PrintPageTemplate(const QString& Dir);

// True when Name (a file name, no folder) is a work file of the program file ExeName, as
// update_files.h and the print page name them, with the six random characters of a creation.
bool IsOwnWorkFile(const QString& Name, const QString& ExeName, bool Windows);

struct TCleanup {
    QStringList Removed; // paths
    QStringList Failed;  // "path: why"
};

// Removes from each of Dirs the regular files (not links, not folders) that IsOwnWorkFile names
// and that were last modified before Before.
TCleanup RemoveStaleWorkFiles(const QStringList& Dirs, const QString& ExeName, bool Windows,
                              const QDateTime& Before);

// At start: the files older than a day in the program's folder, the temporary folder and the
// runtime folder, with one line in the run log when anything was found.
void CleanUpWorkFiles(const QString& ExecutablePath);
