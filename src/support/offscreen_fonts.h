#pragma once
// Fonts for Qt's offscreen platform.

#include <QByteArray>
#include <QtGlobal>

// On Windows the offscreen platform reads fonts from a folder of its own, not the system's:
// it is pointed at the system's fonts unless QT_QPA_FONTDIR already names one. Elsewhere the
// platform finds the system's fonts by itself.
inline void UseSystemFontsWhenOffscreen() {
#ifdef Q_OS_WIN
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR"))
        qputenv("QT_QPA_FONTDIR", qgetenv("WINDIR").append("\\Fonts"));
#endif
}
