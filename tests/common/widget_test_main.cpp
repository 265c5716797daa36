// Test entry for widget tests: the program's own application object, on the offscreen platform.
#include "app/application.h"
#include "support/offscreen_fonts.h"
#include "support/plant_clock.h"
#include "support/process_end.h"

#include <gtest/gtest.h>

namespace {
// Each test starts on the PC's clock: the server's clock one test learned is not the next one's
// (under Wine the PC's time zone is not the server's).
class TForgetServerClock : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ForgetServerClock(); }
};
} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TForgetServerClock);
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
