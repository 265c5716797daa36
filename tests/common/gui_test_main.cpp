// Test entry for tests that paint: text measurement needs a QGuiApplication.
#include "support/offscreen_fonts.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    UseSystemFontsWhenOffscreen();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
