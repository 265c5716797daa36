/*
 * Keeps a workroom's floor notes and shift handovers from the command line. RunShiftCommand lets
 * exactly one action through, loads the settings, opens the database and creates the tables before
 * it dispatches. The actions share helpers that turn options into a plan, a time span, a place or
 * a note number, and these refuse bad input through Fail, which must not return. Handovers are
 * looked up by the end of their shift, so writing and signing have to resolve to the same span.
 */
#include "headless/shift_command.h"

#include "headless/command_options.h"

#include "data/dm.h"
#include "plantdb/plan_store.h"
#include "plantdb/shift_store.h"
#include "report/shift_report.h"
#include "support/app_cfg.h"
#include "support/exception.h"
#include "support/plant_clock.h"
#include "view/view_renderer.h"

#include <QCommandLineParser>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

using Command::Fail;
using Command::Say;

// Finds the plan of the workroom the command names. Callers take the workroom's name from the
// returned plan, not from the option.
TRoomPlan PlanOf(TfmDM& Dm, const QCommandLineParser& Parser) {
    const QString workroom = Parser.value(QStringLiteral("workroom")).trimmed();
    if (workroom.isEmpty())
        Fail(QStringLiteral("缺少 --workroom=…"));
    TRoomPlan plan;
    if (PlanStore::Find(Dm.AppDBTran, workroom, plan) == TPlanSource::None)
        Fail(NoPlanText(workroom));
    return plan;
}

// The span of --time and --to, both or neither: else Default's.
void Span(const QCommandLineParser& Parser, TDateTime& From, TDateTime& To,
          const std::function<void()>& Default) {
    if (Parser.isSet(QStringLiteral("time")) != Parser.isSet(QStringLiteral("to")))
        Fail(QStringLiteral("--time 与 --to 要一起给出"));
    // With neither option given, Default decides. It takes no arguments and writes through its
    // captures, so a caller may also pass an empty one to leave From and To as they were.
    if (!Parser.isSet(QStringLiteral("time"))) {
        Default();
        return;
    }
    From = QDateTimeToDateTime(Command::ParseTime(Parser, "time"));
    To = QDateTimeToDateTime(Command::ParseTime(Parser, "to"));
    if (To <= From)
        Fail(QStringLiteral("--to 应晚于 --time"));
}

// The note's place from --machine (the plan's machine) or --place ("x,y" in mm).
void Place(const QCommandLineParser& Parser, const TRoomPlan& Plan, TFloorNote& Note) {
    // With neither option given, Note keeps the place it has, which is how an edit can change the
    // text alone. A new note therefore has to be checked for a place by the caller.
    if (Parser.isSet(QStringLiteral("machine")) && Parser.isSet(QStringLiteral("place")))
        Fail(QStringLiteral("--machine 与 --place 只给一个"));
    if (Parser.isSet(QStringLiteral("machine"))) {
        const QString machine = Parser.value(QStringLiteral("machine")).trimmed();
        for (const TPlanMachine& m : Plan.Machines)
            if (m.Name.trimmed() == machine) {
                Note.Machine = machine;
                // A machine's position is copied from the plan into the note, along with the
                // machine's name, so the note has coordinates whichever option placed it.
                Note.X = MachineX(Plan, m);
                Note.Y = m.Y;
                return;
            }
        Fail(QStringLiteral("%1的平面图上没有机台“%2”").arg(Plan.Workroom, machine));
    }
    if (Parser.isSet(QStringLiteral("place"))) {
        const QStringList xy = Parser.value(QStringLiteral("place")).split(QLatin1Char(','));
        bool okX = false, okY = false;
        // The flags stay false unless there are exactly two parts, so "100" and "1,2,3" are
        // refused by the same test as "a,b".
        const int x = xy.size() == 2 ? xy[0].trimmed().toInt(&okX) : 0;
        const int y = xy.size() == 2 ? xy[1].trimmed().toInt(&okY) : 0;
        // Both edges count as on the plan: with a width of 6000 and a length of 9000, "6000,9000"
        // is accepted and "6001,0" is not.
        if (!okX || !okY || x < 0 || y < 0 || x > Plan.Width || y > Plan.Length)
            Fail(QStringLiteral("--place 应为平面图上的“x,y”毫米数（0～%1，0～%2）")
                     .arg(Plan.Width)
                     .arg(Plan.Length));
        // Needed for an edit: a note that was tied to a machine would otherwise keep that name
        // beside its new coordinates.
        Note.Machine.clear();
        Note.X = x;
        Note.Y = y;
    }
}

qint64 IdOf(const QCommandLineParser& Parser, const char* Option) {
    bool ok = false;
    const qint64 id = Parser.value(QString::fromLatin1(Option)).trimmed().toLongLong(&ok);
    // Zero is refused along with negative numbers and text, since Id 0 stands for a note that does
    // not exist. An option left out reads as empty text and fails here too.
    if (!ok || id <= 0)
        Fail(QStringLiteral("--%1 应为备注的编号").arg(QString::fromLatin1(Option)));
    return id;
}

int Note(TfmDM& Dm, const QCommandLineParser& Parser) {
    TFloorNote note;
    TRoomPlan plan;
    if (Parser.isSet(QStringLiteral("edit"))) {
        // The edited note is loaded whole, so a place or time not given again stays as stored. Its
        // own workroom selects the plan below; --workroom is not consulted.
        note = ShiftStore::LoadNote(Dm.AppDBTran, IdOf(Parser, "edit"));
        if (note.Id == 0)
            Fail(QStringLiteral("没有第 %1 号备注").arg(Parser.value(QStringLiteral("edit"))));
        if (PlanStore::Find(Dm.AppDBTran, note.Workroom, plan) == TPlanSource::None)
            Fail(NoPlanText(note.Workroom));
    } else {
        plan = PlanOf(Dm, Parser);
        note.Workroom = plan.Workroom;
        // Place and Span quietly leave a note unchanged when their options are missing. For a new
        // note that would mean no position or no time, so both are required here. Testing --time
        // is enough, because Span insists on --to with it.
        if (!Parser.isSet(QStringLiteral("machine")) && !Parser.isSet(QStringLiteral("place")))
            Fail(QStringLiteral("备注要有位置：--machine=机台 或 --place=x,y"));
        if (!Parser.isSet(QStringLiteral("time")))
            Fail(QStringLiteral("备注要有时间：--time=开始 --to=结束"));
    }
    // Taken from --note in both cases, so an edit always replaces the text, even when only the
    // place or the time was meant to change.
    note.Text = Parser.value(QStringLiteral("note")).trimmed();
    Place(Parser, plan, note);
    Span(Parser, note.From, note.To, [] {});
    const TActor by = TActor::ThisUser();
    // Id tells the two cases apart: LoadNote gave the edited note its number, and a new one still
    // has 0. The message for a new note prints Id after AddNote, so it relies on that call setting
    // it.
    if (note.Id == 0) {
        ShiftStore::AddNote(Dm.AppDBTran, note, by, PlantNow());
        Say(QStringLiteral("已加备注 %1：%2 %3").arg(note.Id).arg(note.Workroom, NoteLabel(note)));
    } else {
        ShiftStore::EditNote(Dm.AppDBTran, note, by, PlantNow());
        Say(QStringLiteral("已改写备注 %1：%2 %3").arg(note.Id).arg(note.Workroom, NoteLabel(note)));
    }
    return 0;
}

int ListNotes(TfmDM& Dm, const QCommandLineParser& Parser) {
    const TRoomPlan plan = PlanOf(Dm, Parser);
    TDateTime from = 0, to = 0;
    Span(Parser, from, to, [&] {
        to = PlantNow();
        // A TDateTime counts in days, so subtracting 1 goes back 24 hours: without times the list
        // covers the last day up to now.
        from = to - 1;
    });
    const std::vector<TFloorNote> notes = ShiftStore::Notes(Dm.AppDBTran, plan.Workroom, from, to);
    Say(QStringLiteral("%1 %2 ～ %3 的备注（%4 条）：")
            .arg(plan.Workroom, MinuteText(from), MinuteText(to))
            .arg(notes.size()));
    for (const TFloorNote& n : notes) {
        Say(QStringLiteral("%1  %2（%3，%4）").arg(n.Id).arg(NoteLabel(n), n.By.Text(), MinuteText(n.At)));
        // Each note is followed by its change log, read with a separate call per note; the earlier
        // text is shown only where the log line has one.
        for (const TNoteLogLine& l : ShiftStore::NoteLog(Dm.AppDBTran, n.Id))
            Say(QStringLiteral("    %1 %2 %3%4")
                    .arg(MinuteText(l.At), l.By.Text(), l.Action,
                         l.Before.isEmpty() ? QString() : QStringLiteral("，原为：") + l.Before));
    }
    return 0;
}

// The shift of --time and --to, else the last whole one.
void ShiftSpan(const QCommandLineParser& Parser, TDateTime& From, TDateTime& To) {
    Span(Parser, From, To, [&] { LastWholeShift(PlantNow(), ShiftStarts(), From, To); });
}

void SayHandover(const THandover& H) {
    Say(QStringLiteral("%1 %2 ～ %3 的交接（%4 于 %5 写）：")
            .arg(H.Workroom, MinuteText(H.From), MinuteText(H.To), H.WrittenBy.Text(),
                 MinuteText(H.WrittenAt)));
    Say(H.Text);
    Say(H.Signed()
            ? QStringLiteral("接班签收：%1 于 %2%3")
                  .arg(H.SignedBy.Text(), MinuteText(H.SignedAt),
                       H.SignComment.isEmpty() ? QString() : QStringLiteral("，意见：") + H.SignComment)
            : QStringLiteral("接班签收：尚未签收"));
}

QString TextOf(const QCommandLineParser& Parser) {
    const QString name = Parser.value(QStringLiteral("text"));
    QFile file(name);
    const bool opened =
        name == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly);
    if (!opened)
        Fail(QStringLiteral("无法读取交接内容“%1”：%2").arg(name, file.errorString()));
    // A UTF-8 character takes at most four bytes, so this is enough for the longest permitted text
    // while a huge file is never read whole. The extra byte keeps an overlong text recognisable:
    // if the limit were 1000, 4001 bytes would be read, which still decode to more than 1000
    // characters.
    const QByteArray bytes = file.read(4 * kMaxHandoverChars + 1);
    QString text = QString::fromUtf8(bytes);
    // Some editors put a byte-order mark at the start of a file; it is not part of what was
    // written.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

int Handover(TfmDM& Dm, const QCommandLineParser& Parser) {
    const TRoomPlan plan = PlanOf(Dm, Parser);
    TDateTime from = 0, to = 0;
    ShiftSpan(Parser, from, to);
    // Both ends of the search are the shift's end, so a handover is found by when its shift ended
    // and not by when it began.
    const std::vector<THandover> written = ShiftStore::Handovers(Dm.AppDBTran, plan.Workroom, to, to);
    // Without --write nothing is stored: the command shows the handover already written or,
    // failing that, a draft made from the current facts.
    if (!Parser.isSet(QStringLiteral("write"))) {
        if (!written.empty()) {
            SayHandover(written.front());
            return 0;
        }
        Say(QStringLiteral("（尚未写交接；以下是程序填好的草稿，用 --write 写入）"));
        Say(HandoverDraft(ShiftStore::HandoverFacts(Dm.AppDBTran, plan, from, to)));
        return 0;
    }
    THandover h;
    h.Workroom = plan.Workroom;
    h.From = from;
    h.To = to;
    // Without --text the draft is computed afresh and stored as it is, so it can differ from an
    // earlier preview if the facts have changed since.
    h.Text = Parser.isSet(QStringLiteral("text"))
                 ? TextOf(Parser)
                 : HandoverDraft(ShiftStore::HandoverFacts(Dm.AppDBTran, plan, from, to));
    // The handovers found above are not consulted on this path; what happens when the shift
    // already has one is decided in WriteHandover.
    ShiftStore::WriteHandover(Dm.AppDBTran, h, TActor::ThisUser(), PlantNow());
    Say(QStringLiteral("已写交接 %1 ～ %2，等接班签收").arg(MinuteText(from), MinuteText(to)));
    return 0;
}

int Sign(TfmDM& Dm, const QCommandLineParser& Parser) {
    const TRoomPlan plan = PlanOf(Dm, Parser);
    TDateTime from = 0, to = 0;
    ShiftSpan(Parser, from, to);
    const std::vector<THandover> written = ShiftStore::Handovers(Dm.AppDBTran, plan.Workroom, to, to);
    if (written.empty())
        Fail(QStringLiteral("%1 %2 ～ %3 的交接还没有写")
                 .arg(plan.Workroom, MinuteText(from), MinuteText(to)));
    // The returned handover is the one printed, since the copy in written was read before the
    // signature. Without --comment an empty comment is passed.
    const THandover h = ShiftStore::SignHandover(Dm.AppDBTran, written.front().Id, TActor::ThisUser(),
                                                 PlantNow(), Parser.value(QStringLiteral("comment")));
    SayHandover(h);
    return 0;
}

} // namespace

bool IsShiftCommandLine(int Argc, char** Argv) {
    // This list and the one counted in RunShiftCommand have to name the same options: one missing
    // here would not be recognised as a shift command, and one missing there would be refused as
    // no action.
    return Command::Asks(Argc, Argv, {"--note", "--notes", "--remove-note", "--handover", "--sign"});
}

int RunShiftCommand(const QStringList& Arguments) {
    try {
        QCommandLineParser parser;
        Command::AddOptions(parser, Command::kShift);
        Command::Parse(
            parser, Arguments,
            QStringLiteral("--note / --notes / --remove-note / --handover / --sign 不能与 --%1 同用"));
        // Counts actions only. Options such as --edit, --write and --text merely modify one, so
        // --edit without --note is refused.
        int asked = 0;
        for (const char* o : {"note", "notes", "remove-note", "handover", "sign"})
            asked += parser.isSet(QString::fromLatin1(o)) ? 1 : 0;
        if (asked != 1)
            Fail(QStringLiteral("--note、--notes、--remove-note、--handover 与 --sign 一次只能用一个"));
        // Has to be alive before ShiftSpan asks for the shift starts, and being declared first it
        // also outlives the connection.
        TAppConfigLifetime settings;
        TfmDM dm;
        Command::OpenAppDb(dm);
        ShiftStore::CreateTables(dm.AppDBTran);
        if (parser.isSet(QStringLiteral("note")))
            return Note(dm, parser);
        if (parser.isSet(QStringLiteral("notes")))
            return ListNotes(dm, parser);
        if (parser.isSet(QStringLiteral("remove-note"))) {
            const qint64 id = IdOf(parser, "remove-note");
            ShiftStore::RemoveNote(dm.AppDBTran, id, TActor::ThisUser(), PlantNow());
            Say(QStringLiteral("已删除备注 %1（修改记录保留）").arg(id));
            return 0;
        }
        // The count above leaves only --handover and --sign at this point, so Sign needs no test
        // of its own.
        return parser.isSet(QStringLiteral("handover")) ? Handover(dm, parser) : Sign(dm, parser);
    } catch (const std::exception& e) {
        return Command::Failed(e);
    }
}
