#pragma once
// Points HOME and XDG_DATA_HOME at a fresh temporary directory for the lifetime of the object,
// so that the per-user directory of the program lands there.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TTempHome {
public:
    TTempHome() : FOldHome(qgetenv("HOME")), FOldData(qgetenv("XDG_DATA_HOME")) {
        qputenv("HOME", FDir.path().toUtf8());
        qputenv("XDG_DATA_HOME", (FDir.path() + QStringLiteral("/data")).toUtf8());
    }
    ~TTempHome() {
        qputenv("HOME", FOldHome);
        if (FOldData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", FOldData);
    }
    TTempHome(const TTempHome&) = delete;
    TTempHome& operator=(const TTempHome&) = delete;

    QString Path() const { return FDir.path(); }
    // Where the program's per-user directory lands.
    QString AppDir() const { return FDir.path() + QStringLiteral("/data/Varnholt/zudazu/"); }

private:
    QTemporaryDir FDir;
    QByteArray FOldHome, FOldData;
};
