#pragma once
// Points HOME and XDG_DATA_HOME (LOCALAPPDATA on Windows) at a fresh temporary directory for
// the lifetime of the object, so that the per-user directory of the program lands there.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TTempHome {
public:
    TTempHome() : FOldHome(qgetenv("HOME")), FOldData(qgetenv(kDataVariable)) {
        qputenv("HOME", FDir.path().toUtf8());
        qputenv(kDataVariable, (FDir.path() + QStringLiteral("/data")).toUtf8());
    }
    ~TTempHome() {
        qputenv("HOME", FOldHome);
        if (FOldData.isEmpty())
            qunsetenv(kDataVariable);
        else
            qputenv(kDataVariable, FOldData);
    }
    TTempHome(const TTempHome&) = delete;
    TTempHome& operator=(const TTempHome&) = delete;

    QString Path() const { return FDir.path(); }
    // Where the program's per-user directory lands.
    QString AppDir() const { return FDir.path() + QStringLiteral("/data/Varnholt/zudazu/"); }

private:
#ifdef Q_OS_WIN
    static constexpr const char* kDataVariable = "LOCALAPPDATA";
#else
    static constexpr const char* kDataVariable = "XDG_DATA_HOME";
#endif
    QTemporaryDir FDir;
    QByteArray FOldHome, FOldData;
};
