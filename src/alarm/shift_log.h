#pragma once
// What a shift writes down beside its alarms: notes pinned to a place of a workroom for a span
// of time ("BF3070 空调检修 14:00–16:00"), shown on the floor's pictures, the history chart and
// the report, each edit keeping the old text in the note log; and the handover, written by the
// leader of a shift at its end (the program fills in what it knows: the alarms still open, the
// shelved ones, the machines out of service, the shift's notes) and signed as received by the
// next shift's leader, both with who and when, neither ever written over. Pure rules, no I/O.

#include "alarm/alarm.h"
#include "alarm/alarm_figures.h"
#include "model/note_mark.h"

#include <QString>

#include <cstdint>
#include <vector>

struct TFloorNote {
    qint64 Id = 0; // the store's row, 0 before it is stored
    QString Workroom;
    QString Machine;      // the machine it is pinned at, or empty for a place of the floor
    int32_t X = 0, Y = 0; // where it is pinned, mm across and along the room's plan
    TDateTime From = 0, To = 0;
    QString Text;
    TActor By;        // who wrote it (its last edit)
    TDateTime At = 0; // when
    bool Removed = false;

    bool Covers(TDateTime Time) const { return From <= Time && Time <= To; }
    bool Overlaps(TDateTime A, TDateTime B) const { return From <= B && To >= A; }
};

// The longest note, and the longest span one may cover.
inline constexpr int kMaxNoteChars = 200;
inline constexpr double kMaxNoteDays = 31;

// What refuses Note (no text, too long, a control character, no workroom, a span backwards or
// longer than kMaxNoteDays), or an empty string.
QString NoteRefusal(const TFloorNote& Note);
// The note as the pictures and lists show it: "BF3070 空调检修 14:00–16:00"; the dates are
// written when the span is not within one day ("01-03 22:00–01-04 06:00").
QString NoteLabel(const TFloorNote& Note);
// The notes of Notes that cover Time, as the pictures pin them.
std::vector<TNoteMark> NoteMarksAt(const std::vector<TFloorNote>& Notes, TDateTime Time);
// The note as its log keeps it: the place, the span with dates and the text.
QString NoteLogText(const TFloorNote& Note);

// One line of a note's log: who, when, what (add, edit, remove), the text before and after.
struct TNoteLogLine {
    qint64 Note = 0;
    TDateTime At = 0;
    TActor By;
    QString Action;
    QString Before, After;
};

struct THandover {
    qint64 Id = 0;
    QString Workroom;
    TDateTime From = 0, To = 0; // the shift handed over
    QString Text;
    TActor WrittenBy;
    TDateTime WrittenAt = 0;
    TActor SignedBy; // the next shift's leader, once signed
    TDateTime SignedAt = 0;
    QString SignComment;
    bool Signed() const { return SignedAt != 0; }
};

// The longest handover text.
inline constexpr int kMaxHandoverChars = 8000;

// What the program knows at a shift's end, for the handover's text: the alarms of Workroom not
// ended (Open), the shelved ones, the machines out of service (Machines, with why), and the
// notes of the shift.
struct THandoverFacts {
    QString Workroom;
    TDateTime From = 0, To = 0;
    std::vector<TAlarm> Open;
    struct TMachineOut {
        QString Machine;
        TDateTime Since = 0;
        QString Reason;
    };
    std::vector<TMachineOut> OutOfService;
    std::vector<TFloorNote> Notes;
};
// The text a handover starts from: a heading, then a section for each of the facts (each says
// "无" when empty), then a line for the leader's own words.
QString HandoverDraft(const THandoverFacts& Facts);
// What refuses a handover's text (empty, too long), or an empty string.
QString HandoverRefusal(const QString& Text);
// What refuses By's signature of Handover: signed already, or By wrote it (the next shift's
// leader signs); an empty string when it may be signed.
QString SignRefusal(const THandover& Handover, const TActor& By);

// What a workroom's report tells of its shift beside the readings: the alarm figures, the notes
// reaching into it and the handovers of the shifts ending in it.
struct TShiftRecords {
    bool Read = false;  // read from the tables
    QString Unreadable; // why they could not be read (a login without the right), when so
    TAlarmFigures Alarms;
    std::vector<TFloorNote> Notes;
    std::vector<THandover> Handovers;
};
