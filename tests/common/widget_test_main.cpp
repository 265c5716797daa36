// Test entry for widget tests: the program's own application object, on the offscreen platform.
#include "app/application.h"
#include "support/offscreen_fonts.h"
#include "support/process_end.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    UseSystemFontsWhenOffscreen();
    int failed = 0;
    {
        TApplication app(argc, argv);
        failed = RUN_ALL_TESTS();
    }
    return EndProcess(failed);
}
