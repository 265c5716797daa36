/*
 * Feeds TExcursionWatch one reading a minute and checks which stretches outside the climate range
 * it reports, from when to when and with what peak. Add takes the machine, the time, whether there
 * is a reading, the temperature and the absolute humidity. The first two tests call TakeNew after
 * each Add and so see the minute at which an excursion is confirmed; the third looks only at All
 * once the series is through. TakeNew hands an excursion out once, while All, Lasting and Ended
 * can be asked again.
 */
#include "model/excursions.h"

#include "common/qt_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr TDateTime kStart = 47000; // any day; minute k is kStart + k / 1440
TDateTime Minute(int K) {
    return kStart + K / 1440.0;
}
// Rounds instead of truncating: K / 1440 often has no exact double, so the difference times 1440
// can come out just under K, and a plain cast would give the minute before.
int MinuteOf(TDateTime T) {
    return static_cast<int>(std::lround((T - kStart) * 1440));
}

// Temperatures minute by minute (NaN: no reading) and the excursions they must make, as
// (first minute, end minute or -1 while lasting, peak).
struct TCase {
    const char* Name;
    std::vector<double> Temps;
    struct TExpected {
        // Start is the first minute outside, not the one that confirms; End is the first minute no
        // longer part of it, so {1, 6} lasts 5 minutes.
        int Start, End;
        double Peak;
        bool High;
    };
    std::vector<TExpected> Expected;
};

constexpr double N = NAN;

TEST(ExcursionWatchTest, TemperatureSeriesMakeTheirExcursions) {
    // The default rules are at work: above 35 or below 25 is outside, five such minutes in a row
    // confirm, and an end needs 0.5 back inside. So 34.6 keeps an excursion lasting and 34.5 ends
    // it, as 25.2 and 25.5 do below. Before confirmation the margin plays no part: one minute at
    // 34.9 discards the four at 36.
    const TCase cases[] = {
        {"inside all along", {30, 34.9, 35, 25, 30}, {}},
        {"four minutes outside are too short", {30, 36, 37, 36, 36, 30, 30}, {}},
        {"five minutes count, from the first", {30, 36, 37, 36, 36, 35.5, 34, 30}, {{1, 6, 37, true}}},
        {"hovering at the edge is one excursion until back by the margin",
         {30, 36, 36, 36, 36, 36, 34.9, 35.1, 34.8, 35.2, 34.6, 35.3, 34.5, 30},
         {{1, 12, 36, true}}},
        {"a candidate broken by a minute inside starts again",
         {30, 36, 36, 36, 36, 34.9, 36, 36, 36, 36, 36, 30},
         {{6, 11, 36, true}}},
        {"a minute without reading breaks a candidate", {30, 36, 36, N, 36, 36, 36, 30}, {}},
        {"a minute without reading does not end an excursion",
         {30, 36, 36, 36, 36, 36, N, N, 35.1, 37, 33},
         {{1, 10, 37, true}}},
        {"below the range", {30, 24, 23, 22.5, 24, 24.9, 25.2, 25.5}, {{1, 7, 22.5, false}}},
        {"two excursions",
         {36, 36, 36, 36, 36, 30, 24, 24, 24, 24, 24, 24},
         {{0, 5, 36, true}, {6, -1, 24, false}}},
        {"still outside at the last minute", {30, 40, 41, 40, 40, 39}, {{1, -1, 41, true}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new watch for each series, since they all use the same machine and start again at
        // minute 0.
        TExcursionWatch watch;
        std::vector<int> confirmed;
        for (size_t k = 0; k < c.Temps.size(); ++k) {
            const double t = c.Temps[k];
            // The humidity of 19 is in range throughout, so only the temperature can make an
            // excursion.
            watch.Add(QStringLiteral("BF3001"), Minute(static_cast<int>(k)), !std::isnan(t), t, 19);
            for (const TExcursion& e : watch.TakeNew())
                confirmed.push_back(MinuteOf(e.Start));
        }
        const std::vector<TExcursion> all = watch.All();
        // Fatal, because the loop below indexes all three lists with the same i.
        ASSERT_EQ(all.size(), c.Expected.size());
        ASSERT_EQ(confirmed.size(), c.Expected.size()); // each made known once
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i].Machine, QStringLiteral("BF3001"));
            EXPECT_EQ(all[i].Quantity, TExcursionQuantity::Temperature);
            EXPECT_EQ(MinuteOf(all[i].Start), c.Expected[i].Start);
            EXPECT_EQ(confirmed[i], c.Expected[i].Start);
            EXPECT_EQ(all[i].Ongoing() ? -1 : MinuteOf(all[i].End), c.Expected[i].End);
            EXPECT_EQ(all[i].Peak, c.Expected[i].Peak);
            EXPECT_EQ(all[i].High, c.Expected[i].High);
            // A series already outside at its first minute cannot show when that began, which
            // StartOpen marks.
            EXPECT_EQ(all[i].StartOpen, c.Expected[i].Start == 0);
        }
        EXPECT_TRUE(watch.TakeNew().empty());
    }
}

TEST(ExcursionWatchTest, ConfirmedAtTheMinimumMinuteAndLastingUntilItEnds) {
    TExcursionRules rules;
    // Minutes 1 to 3 (22, 22.5, 23) confirm at minute 3. The end lies at 21.7 - 1 = 20.7, so 21.5
    // and 20.8 keep it lasting although both are back in range.
    rules.MinMinutes = 3;
    rules.AbsHumMargin = 1;
    TExcursionWatch watch(rules);
    // Absolute humidity above 21.7 from minute 1; the temperature stays inside.
    const double hum[] = {19, 22, 22.5, 23, 21.5, 20.8, 20.6};
    std::vector<int> newAt;
    for (int k = 0; k < 7; ++k) {
        watch.Add(QStringLiteral("bf3002 "), Minute(k), true, 30, hum[k]);
        if (!watch.TakeNew().empty())
            newAt.push_back(k);
        if (k >= 3 && k < 6) {
            ASSERT_EQ(watch.Lasting().size(), 1U) << k;
            EXPECT_EQ(watch.Lasting()[0].Quantity, TExcursionQuantity::AbsHumidity);
        }
    }
    EXPECT_EQ(newAt, std::vector<int>({3}));
    EXPECT_TRUE(watch.Lasting().empty());
    ASSERT_EQ(watch.Ended().size(), 1U);
    const TExcursion& e = watch.Ended()[0];
    EXPECT_EQ(e.Machine, QStringLiteral("bf3002")); // trailing blank dropped
    EXPECT_EQ(MinuteOf(e.End), 6);                  // 20.7 or less ends it
    EXPECT_EQ(e.Peak, 23);
    EXPECT_EQ(MinuteOf(e.PeakTime), 3);
    // Once ended, the length is End less Start, 6 - 1, whatever time is passed in.
    EXPECT_EQ(e.Minutes(0), 5);
    EXPECT_EQ(ExcursionText(e), QStringLiteral("bf3002 绝对湿度 23.00g/m³（高于 21.7g/m³）"));
}

TEST(ExcursionWatchTest, MachinesAreWatchedApartAndByTheirNumber) {
    TExcursionWatch watch;
    for (int k = 0; k < 8; ++k) {
        watch.Add(QStringLiteral("BF3001"), Minute(k), true, 38, 19);
        // The same machine as the database groups numbers: one track, whose eight minutes make
        // an excursion (two tracks of four minutes each would not).
        watch.Add(k % 2 ? QStringLiteral("bf3005") : QStringLiteral("BF3005  "), Minute(k), true, 30, 23);
        watch.Add(QStringLiteral("BF3009"), Minute(k), true, 30, 19);
    }
    const std::vector<TExcursion> all = watch.All();
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[0].Machine, QStringLiteral("BF3001"));
    EXPECT_EQ(all[0].Quantity, TExcursionQuantity::Temperature);
    // Still lasting, so the length runs up to the time given: minute 8 less minute 0.
    EXPECT_EQ(all[0].Minutes(Minute(8)), 8);
    // The name is the first one added, at k = 0, without its trailing blanks; the lower-case
    // spelling that follows does not replace it.
    EXPECT_EQ(all[1].Machine, QStringLiteral("BF3005"));
    EXPECT_EQ(all[1].Quantity, TExcursionQuantity::AbsHumidity);
}

} // namespace
