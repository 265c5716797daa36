// Notes and handovers as rules: which notes are refused, how a note's label writes its span, what
// a handover's draft holds, and who may sign a handover.

#include "alarm/shift_log.h"

#include "common/qt_print.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// Tests the rules for floor notes and shift handovers on values built in memory, with dates in
// January 2027. A note is checked by NoteRefusal and written out by NoteLabel for display and
// NoteLogText for the log. A handover goes from facts to HandoverDraft, whose text HandoverRefusal
// checks, and SignRefusal then decides who may sign it. The refusal functions share one
// convention: an empty string means accepted, any other text is the reason.
TDateTime At(int Day, int Hour, int Minute = 0) {
    return QDateTimeToDateTime(QDateTime(QDate(2027, 1, Day), QTime(Hour, Minute)));
}

// By stays empty, so a test that needs the note's writer sets it afterwards. The position is in
// millimetres, as the log text shows.
TFloorNote Note(const QString& Machine, const QString& Text, TDateTime From, TDateTime To) {
    TFloorNote n;
    n.Workroom = QStringLiteral("三车间");
    n.Machine = Machine;
    n.X = 2000;
    n.Y = 41000;
    n.From = From;
    n.To = To;
    n.Text = Text;
    return n;
}

} // namespace

TEST(FloorNoteTest, ANoteIsRefusedUnlessItHoldsOneLineOverAForwardSpan) {
    struct TCase {
        const char* Why;
        TFloorNote Note;
        QString Refusal; // a part of the refusal, empty: accepted
    };
    TFloorNote noRoom = Note(QString(), QStringLiteral("x"), At(3, 14), At(3, 16));
    noRoom.Workroom.clear();
    TFloorNote offPlan = Note(QString(), QStringLiteral("x"), At(3, 14), At(3, 16));
    offPlan.X = -1;
    // Both sides of the limits are here: a span of 31 days passes and 31.01 fails, and a span
    // whose ends are equal is refused like one that runs backwards. For a forbidden character the
    // refusal gives its code point, since the character itself may be invisible; of a carriage
    // return and line feed the first is named.
    const TCase cases[] = {
        {"a machine's note",
         Note(QStringLiteral("BF3070"), QStringLiteral("空调检修"), At(3, 14), At(3, 16)),
         {}},
        {"a month", Note({}, QStringLiteral("停机"), At(1, 0), At(1, 0) + 31), {}},
        {"no text", Note({}, QStringLiteral("  "), At(3, 14), At(3, 16)), QStringLiteral("内容")},
        {"too long", Note({}, QString(kMaxNoteChars + 1, QLatin1Char('x')), At(3, 14), At(3, 16)),
         QStringLiteral("最长")},
        {"a second line", Note({}, QStringLiteral("检修\r\nBcc: x"), At(3, 14), At(3, 16)),
         QStringLiteral("U+000D")},
        {"a hidden reordering mark", Note({}, QStringLiteral("检修\u202e"), At(3, 14), At(3, 16)),
         QStringLiteral("U+202E")},
        {"backwards", Note({}, QStringLiteral("x"), At(3, 16), At(3, 14)), QStringLiteral("晚于")},
        {"empty span", Note({}, QStringLiteral("x"), At(3, 16), At(3, 16)), QStringLiteral("晚于")},
        {"over a month", Note({}, QStringLiteral("x"), At(1, 0), At(1, 0) + 31.01), QStringLiteral("31 天")},
        {"no workroom", noRoom, QStringLiteral("车间")},
        {"off the plan", offPlan, QStringLiteral("位置")},
    };
    // Accepted rows need a branch of their own: contains is true for an empty string, so without
    // it they would pass whatever the refusal said.
    for (const TCase& c : cases) {
        const QString refusal = NoteRefusal(c.Note);
        if (c.Refusal.isEmpty())
            EXPECT_TRUE(refusal.isEmpty()) << c.Why << ": " << refusal.toStdString();
        else
            EXPECT_TRUE(refusal.contains(c.Refusal)) << c.Why << ": " << refusal.toStdString();
    }
}

// A span ending at midnight still belongs to its day: 22:00 to At(4, 0) is written as 24:00
// without dates, while an end at 06:00 the next morning puts dates on both ends. Blanks round the
// text are cut off, and without a machine the label starts with the text.
TEST(FloorNoteTest, ALabelWritesTheDatesOnlyWhenTheSpanLeavesItsDay) {
    const struct {
        TFloorNote Note;
        QString Label;
    } cases[] = {
        {Note(QStringLiteral("BF3070"), QStringLiteral(" 空调检修 "), At(3, 14), At(3, 16)),
         QStringLiteral("BF3070 空调检修 14:00–16:00")},
        {Note(QString(), QStringLiteral("门开着"), At(3, 22), At(4, 0)),
         QStringLiteral("门开着 22:00–24:00")},
        {Note(QString(), QStringLiteral("换滤网"), At(3, 22, 30), At(4, 6)),
         QStringLiteral("换滤网 01-03 22:30–01-04 06:00")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoteLabel(c.Note), c.Label);
    // The log keeps the whole of it: place, dates and text.
    EXPECT_EQ(NoteLogText(cases[0].Note), QStringLiteral("三车间 BF3070 (2000, 41000) mm 2027-01-03 14:00 ～ "
                                                         "2027-01-03 16:00：空调检修"));
}

TEST(HandoverTest, TheDraftListsWhatTheProgramKnowsAndSaysNoneForAnEmptySection) {
    THandoverFacts facts;
    facts.Workroom = QStringLiteral("三车间");
    facts.From = At(3, 8);
    facts.To = At(3, 16);
    // State and quantity are left at their defaults, which the draft below writes as an
    // unacknowledged alarm of temperature.
    TAlarm hot;
    hot.Workroom = facts.Workroom;
    hot.Machine = QStringLiteral("BF3070");
    hot.Start = At(3, 13, 5);
    hot.Peak = 40;
    hot.Bound = 35;
    hot.Priority = TAlarmPriority::High;
    TAlarm shelved = hot;
    shelved.Machine = QStringLiteral("BF3001");
    shelved.ShelvedUntil = At(3, 18);
    shelved.ShelveReason = QStringLiteral("传感器待换");
    // Both alarms go in through the one list; the draft itself moves the one with ShelvedUntil to
    // the shelved section, so each section counts 1 and not 2.
    facts.Open = {hot, shelved};
    facts.Notes = {Note(QStringLiteral("BF3070"), QStringLiteral("空调检修"), At(3, 14), At(3, 16))};
    facts.Notes[0].By = {QStringLiteral("zhang"), QStringLiteral("PC-7")};
    const QString draft = HandoverDraft(facts);
    EXPECT_TRUE(draft.startsWith(QStringLiteral("三车间 交接班 2027-01-03 08:00 ～ 2027-01-03 16:00")))
        << draft.toStdString();
    EXPECT_TRUE(
        draft.contains(QStringLiteral("未结束的报警（1 条）：\n  BF3070 温度 40.0℃（高于 35℃），2027-01-03 "
                                      "13:05 起，高，报警中·未确认")))
        << draft.toStdString();
    EXPECT_TRUE(draft.contains(QStringLiteral("搁置的报警（1 条）：\n  BF3001")));
    EXPECT_TRUE(draft.contains(QStringLiteral("搁置到 2027-01-03 18:00（传感器待换）")));
    EXPECT_TRUE(draft.contains(QStringLiteral("停用的机台（0 台）：\n  无")));
    EXPECT_TRUE(
        draft.contains(QStringLiteral("本班备注（1 条）：\n  BF3070 空调检修 14:00–16:00（zhang@PC-7）")));
    EXPECT_TRUE(draft.contains(QStringLiteral("交班说明：")));
    // The draft is acceptable as generated, before anybody adds to it; blanks alone or one
    // character over the limit are not.
    EXPECT_TRUE(HandoverRefusal(draft).isEmpty());
    EXPECT_FALSE(HandoverRefusal(QStringLiteral(" \n ")).isEmpty());
    EXPECT_FALSE(HandoverRefusal(QString(kMaxHandoverChars + 1, QLatin1Char('x'))).isEmpty());
}

// The user decides, not the PC: another user may sign at the writer's own PC, while the writer is
// refused even from a different one.
TEST(HandoverTest, OnlyAnotherPersonSignsAndOnlyOnce) {
    THandover h;
    h.Id = 7;
    h.WrittenBy = {QStringLiteral("zhang"), QStringLiteral("PC-7")};
    EXPECT_TRUE(SignRefusal(h, {QStringLiteral("wang"), QStringLiteral("PC-7")}).isEmpty());
    EXPECT_TRUE(
        SignRefusal(h, {QStringLiteral("zhang"), QStringLiteral("PC-9")}).contains(QStringLiteral("写交接")));
    h.SignedBy = {QStringLiteral("wang"), QStringLiteral("PC-7")};
    h.SignedAt = At(3, 16, 5);
    // Signed for by a third user, neither writer nor signer, so the refusal can come only from the
    // signature already there.
    EXPECT_TRUE(SignRefusal(h, {QStringLiteral("li"), QStringLiteral("PC-2")})
                    .contains(QStringLiteral("已由 wang@PC-7 于 2027-01-03 16:05 签收")));
    EXPECT_FALSE(SignRefusal(THandover(), {QStringLiteral("li"), QString()}).isEmpty());
}
