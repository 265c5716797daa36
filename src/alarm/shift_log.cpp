/*
 * Builds the texts for floor notes and shift handovers and decides whether a note, a handover text
 * or a signature is acceptable. The refusal functions run their checks in order and return the
 * first objection as a message, so an empty string means accepted. The note functions trim the
 * text themselves, so the check, the label and the log line work on the same characters.
 * HandoverDraft splits the alarms into open and shelved ones and takes its lines from AlarmLine
 * and NoteLabel.
 */
#include "alarm/shift_log.h"

#include <QDateTime>
#include <QStringList>

namespace {

// A character no one-line text may hold: a control character (a line break included) or one of
// the marks that reorder or hide text.
bool Unprintable(QChar C) {
    // A tab or line feed is Other_Control, the right-to-left override U+202E is Other_Format, and
    // U+2028 and U+2029 have the two separator categories. An ordinary space is Separator_Space
    // and passes.
    const QChar::Category cat = C.category();
    return cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Separator_Line ||
           cat == QChar::Separator_Paragraph;
}

QString AlarmLine(const TAlarm& A) {
    // The values go in through one arg call, which replaces in a single pass: a "%2" inside a
    // machine name stays as it is. An alarm without a machine is named by its workroom.
    QString line = QStringLiteral("%1 %2 %3，%4 起，%5，%6")
                       .arg(A.Machine.isEmpty() ? A.Workroom : A.Machine, AlarmWhatName(A), AlarmValueText(A),
                            (A.StartOpen ? QStringLiteral("≤") : QString()) + MinuteText(A.Start),
                            AlarmPriorityName(A.Priority), AlarmStateName(A.State));
    if (A.Shelved())
        line += QStringLiteral("，搁置到 %1（%2）").arg(MinuteText(A.ShelvedUntil), A.ShelveReason);
    return line;
}

} // namespace

QString NoteRefusal(const TFloorNote& Note) {
    // Trimmed first, so blanks and line breaks at either end neither count towards the length nor
    // cause a refusal; a line break inside the text still does.
    const QString text = Note.Text.trimmed();
    if (Note.Workroom.trimmed().isEmpty())
        return QStringLiteral("备注要属于一个车间");
    if (text.isEmpty())
        return QStringLiteral("请填写备注的内容");
    if (text.size() > kMaxNoteChars)
        return QStringLiteral("备注最长 %1 个字").arg(kMaxNoteChars);
    // The message names the first offending character in hex, padded to four digits: a tab, 9,
    // shows as U+0009.
    for (const QChar c : text)
        if (Unprintable(c))
            return QStringLiteral("备注只写一行，不含控制字符（U+%1）")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    // Negated so that a NaN time is refused too; a span of zero length is also refused.
    if (!(Note.To > Note.From))
        return QStringLiteral("备注的结束时间应晚于开始时间");
    // Times are fractional days, so a span of exactly 31 days can come out a hair above 31; the
    // 1e-9 day, about 0.09 ms, absorbs that rounding.
    if (Note.To - Note.From > kMaxNoteDays + 1e-9)
        return QStringLiteral("一条备注最长 %1 天").arg(kMaxNoteDays);
    if (Note.X < 0 || Note.Y < 0)
        return QStringLiteral("备注的位置不在平面图上");
    return QString();
}

QString NoteLabel(const TFloorNote& Note) {
    const QDateTime from = DateTimeToQDateTime(Note.From), to = DateTimeToQDateTime(Note.To);
    // An end at midnight counts to the day before: 22:00 to 00:00 of the next day is one day and
    // prints as 22:00–24:00, while 22:00 to 06:00 gets both dates.
    const bool oneDay =
        from.date() == to.date() || (to.time() == QTime(0, 0) && from.date().addDays(1) == to.date());
    const QString span =
        oneDay ? QStringLiteral("%1–%2").arg(from.toString(QStringLiteral("hh:mm")),
                                             to.time() == QTime(0, 0) && from.date() != to.date()
                                                 ? QStringLiteral("24:00")
                                                 : to.toString(QStringLiteral("hh:mm")))
               : QStringLiteral("%1–%2").arg(from.toString(QStringLiteral("MM-dd hh:mm")),
                                             to.toString(QStringLiteral("MM-dd hh:mm")));
    const QString text = Note.Text.trimmed();
    return Note.Machine.isEmpty() ? QStringLiteral("%1 %2").arg(text, span)
                                  : QStringLiteral("%1 %2 %3").arg(Note.Machine, text, span);
}

std::vector<TNoteMark> NoteMarksAt(const std::vector<TFloorNote>& Notes, TDateTime Time) {
    std::vector<TNoteMark> marks;
    // Covers includes both ends, so at 14:00 a note ending then and one starting then both give a
    // mark.
    for (const TFloorNote& n : Notes)
        if (n.Covers(Time) && !n.Removed)
            marks.push_back({n.Machine, n.X, n.Y, NoteLabel(n)});
    return marks;
}

QString NoteLogText(const TFloorNote& Note) {
    const QString place = Note.Machine.isEmpty()
                              ? QStringLiteral("(%1, %2) mm").arg(Note.X).arg(Note.Y)
                              : QStringLiteral("%1 (%2, %3) mm").arg(Note.Machine).arg(Note.X).arg(Note.Y);
    return QStringLiteral("%1 %2 %3 ～ %4：%5")
        .arg(Note.Workroom, place, MinuteText(Note.From), MinuteText(Note.To), Note.Text.trimmed());
}

QString HandoverDraft(const THandoverFacts& Facts) {
    QStringList lines;
    lines << QStringLiteral("%1 交接班 %2 ～ %3")
                 .arg(Facts.Workroom, MinuteText(Facts.From), MinuteText(Facts.To));
    lines << QString();
    // Pointers into Facts.Open, good for this call because Facts is const and outlives them. Each
    // alarm goes to one list, so the two counts add up to Facts.Open.size().
    std::vector<const TAlarm*> open, shelved;
    for (const TAlarm& a : Facts.Open)
        (a.Shelved() ? shelved : open).push_back(&a);
    lines << QStringLiteral("未结束的报警（%1 条）：").arg(open.size());
    if (open.empty())
        lines << QStringLiteral("  无");
    for (const TAlarm* a : open)
        lines << QStringLiteral("  ") + AlarmLine(*a);
    lines << QStringLiteral("搁置的报警（%1 条）：").arg(shelved.size());
    if (shelved.empty())
        lines << QStringLiteral("  无");
    for (const TAlarm* a : shelved)
        lines << QStringLiteral("  ") + AlarmLine(*a);
    lines << QStringLiteral("停用的机台（%1 台）：").arg(Facts.OutOfService.size());
    if (Facts.OutOfService.empty())
        lines << QStringLiteral("  无");
    for (const THandoverFacts::TMachineOut& m : Facts.OutOfService)
        lines << QStringLiteral("  %1，%2 起：%3").arg(m.Machine, MinuteText(m.Since), m.Reason);
    lines << QStringLiteral("本班备注（%1 条）：").arg(Facts.Notes.size());
    if (Facts.Notes.empty())
        lines << QStringLiteral("  无");
    // The arg applies to the last literal alone, so a percent sign in the note's text is never
    // read as a placeholder.
    for (const TFloorNote& n : Facts.Notes)
        lines << QStringLiteral("  ") + NoteLabel(n) + QStringLiteral("（%1）").arg(n.By.Text());
    lines << QString();
    lines << QStringLiteral("交班说明：");
    // join puts no break after the last entry; this empty one makes the draft end on a fresh line
    // under the caption.
    lines << QString();
    return lines.join(QLatin1Char('\n'));
}

QString HandoverRefusal(const QString& Text) {
    if (Text.trimmed().isEmpty())
        return QStringLiteral("交接内容是空的");
    // Counts the text as given, unlike the blank test above: surrounding spaces and line breaks
    // use up the limit.
    if (Text.size() > kMaxHandoverChars)
        return QStringLiteral("交接内容最长 %1 个字").arg(kMaxHandoverChars);
    return QString();
}

QString SignRefusal(const THandover& Handover, const TActor& By) {
    // Id 0 means nothing is stored yet, so this comes before the checks that read the signer and
    // the writer.
    if (Handover.Id == 0)
        return QStringLiteral("这个班还没有写交接");
    if (Handover.Signed())
        return QStringLiteral("这份交接已由 %1 于 %2 签收")
            .arg(Handover.SignedBy.Text(), MinuteText(Handover.SignedAt));
    // The writer is recognised by User alone, compared exactly, case included.
    if (By.User == Handover.WrittenBy.User)
        return QStringLiteral("交接由接班的人签收，%1 是写交接的人").arg(By.User);
    return QString();
}
