// The plant's clock learned from the server's: the difference measured against the middle of a
// round trip and of the server's whole second, and the words that tell it.

#include "support/plant_clock.h"

#include <gtest/gtest.h>

namespace {
constexpr double kSecond = 1.0 / 86400;
} // namespace

TEST(PlantClock, TheDifferenceIsTheServersSecondAgainstTheRoundTrip) {
    ForgetServerClock();
    EXPECT_FALSE(ServerClockKnown());
    EXPECT_EQ(ServerClockOffset(), 0);
    const struct {
        const char* What;
        double Server, Before, After; // days (seconds below)
        double Offset;                // seconds, server minus PC
    } cases[] = {
        // now() said 100 (its second runs 100..101), the PC read 100.2 and 100.4: the same clock.
        {"same clock", 100, 100.2, 100.4, 0.2},
        {"PC 10 minutes fast", 100, 700.1, 700.3, -599.7},
        {"PC 10 minutes slow", 700, 100.5, 100.5, 600},
        {"a slow round trip", 100, 90, 110, 0.5},
    };
    for (const auto& c : cases) {
        NoteServerClock(40000 + c.Server * kSecond, 40000 + c.Before * kSecond, 40000 + c.After * kSecond);
        EXPECT_TRUE(ServerClockKnown()) << c.What;
        EXPECT_NEAR(ServerClockOffset() / kSecond, c.Offset, 0.002) << c.What;
        EXPECT_NEAR((PlantNow() - Now()) / kSecond, c.Offset, 0.01) << c.What;
    }
    ForgetServerClock();
    EXPECT_FALSE(ServerClockKnown());
}

TEST(PlantClock, ADifferenceBeyondAMinuteIsToldInPlainWords) {
    const struct {
        double Seconds; // server minus PC
        const char* Text;
    } cases[] = {
        {0, ""},
        {59, ""},
        {-60, ""},
        {-61, "本机时钟比数据库服务器快 1 分钟"},
        {600, "本机时钟比数据库服务器慢 10 分钟"},
        {-600, "本机时钟比数据库服务器快 10 分钟"},
        {-8 * 3600, "本机时钟比数据库服务器快 8 小时"},
        {(8 * 60 + 5) * 60, "本机时钟比数据库服务器慢 8 小时 5 分钟"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClockOffsetText(c.Seconds * kSecond).toStdString(), c.Text) << c.Seconds;
    // Told again only for a change of more than a minute.
    EXPECT_FALSE(ClockOffsetsDiffer(-600 * kSecond, -630 * kSecond));
    EXPECT_TRUE(ClockOffsetsDiffer(-600 * kSecond, -700 * kSecond));
}
