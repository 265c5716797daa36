// Test entry for widget tests: the program's own application object, on the offscreen platform.
#include "app/application.h"
#include "support/process_end.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef Q_OS_WIN
    // The offscreen platform reads fonts from a folder of its own there: the system's fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR"))
        qputenv("QT_QPA_FONTDIR", qgetenv("WINDIR") + "\\Fonts");
#endif
    int failed = 0;
    {
        TApplication app(argc, argv);
        failed = RUN_ALL_TESTS();
    }
    return EndProcess(failed);
}
