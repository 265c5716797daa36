// A program that ends in the middle of an update, for the crash test: it downloads, checks and
// unpacks the published build as the program's update does, prints "downloaded PATH", and then
// waits, as a program would in the second before it starts the restart script, until the test
// kills it. Nothing of the update's own clean-up runs after that kill.
//
//   zudazu_update_then_wait EXE PUBLIC_KEY_HEX
//
// EXE is the program file the update would replace; the database settings are the per-user
// folder's, as the program's.

#include "data/dm.h"
#include "update/updater.h"

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: zudazu_update_then_wait EXE PUBLIC_KEY_HEX\n");
        return 2;
    }
    try {
        TfmDM dm;
        TUpdater updater(dm);
        updater.ExecutablePath = args[1];
        updater.UpdatePublicKey = QByteArray::fromHex(args[2].toLatin1());
        dm.ApplyConnectionSettings();
        dm.AppDB.Open();
        const QString unpacked = updater.DownloadUpdate(nullptr);
        std::printf("downloaded %s\n", unpacked.toUtf8().constData());
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zudazu_update_then_wait: %s\n", e.what());
        return 1;
    }
    for (;;)
        QThread::sleep(1);
}
