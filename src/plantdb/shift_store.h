#pragma once
// The shift's written records in the application database: climate_notes (a note pinned to a
// place of a workroom for a span of time; edits change the row), climate_note_log (each note's
// add, edit and removal with who, when and the text before and after; append-only) and
// climate_handovers (one per workroom and shift: written once by the shift's leader, signed
// once by the next; the written text is never changed, and a viewer's login may change only
// the signature's columns).

#include "alarm/shift_log.h"
#include "model/room_plan.h"

#include <QString>

#include <optional>
#include <vector>

class TSQLTransaction;

namespace ShiftStore {

// Creates whichever of the three tables is missing, in utf8mb4.
void CreateTables(TSQLTransaction& Transaction);

// Stores a new note (Id set), logged. Refused (Exception with NoteRefusal's words) when not valid.
void AddNote(TSQLTransaction& Transaction, TFloorNote& Note, const TActor& By, TDateTime Now);
// Changes the stored note Note.Id to Note's place, span and text, its old text kept in the
// log; refused for a note that is missing or removed, or when Note is not valid. Note.By and
// Note.At become By and Now.
void EditNote(TSQLTransaction& Transaction, TFloorNote& Note, const TActor& By, TDateTime Now);
// Takes the note off the pictures (the row and its log stay), logged; refused when missing.
void RemoveNote(TSQLTransaction& Transaction, qint64 Id, const TActor& By, TDateTime Now);
// Workroom's notes (not removed) whose span reaches into From .. To, by start.
std::vector<TFloorNote> Notes(TSQLTransaction& Transaction, const QString& Workroom, TDateTime From,
                              TDateTime To);
// The same for a drawing: none, rather than a failure, for a login that may not read them.
std::vector<TFloorNote> ReadableNotes(TSQLTransaction& Transaction, const QString& Workroom, TDateTime From,
                                      TDateTime To);
// The notes a machine's history chart marks: Workroom's notes over From .. To pinned at Machine
// or at a place of its floor (not at another machine); none for a login that may not read them.
std::vector<TTimeNote> MachineNotes(TSQLTransaction& Transaction, const QString& Workroom,
                                    const QString& Machine, TDateTime From, TDateTime To);
// The note Id, removed or not; Id 0 when there is none.
TFloorNote LoadNote(TSQLTransaction& Transaction, qint64 Id);
// The log of note Id, oldest first.
std::vector<TNoteLogLine> NoteLog(TSQLTransaction& Transaction, qint64 Id);

// Writes Handover (From, To, Text; WrittenBy and WrittenAt become By and Now; Id set). Refused
// when its text is not valid, or the workroom's shift ending at To has a handover already
// (which stays as it is).
void WriteHandover(TSQLTransaction& Transaction, THandover& Handover, const TActor& By, TDateTime Now);
// Signs the handover Id as received by By at Now, with an optional comment; refused as
// SignRefusal says (signed already, by its writer) or when it is missing.
THandover SignHandover(TSQLTransaction& Transaction, qint64 Id, const TActor& By, TDateTime Now,
                       const QString& Comment);
// Workroom's handovers of the shifts ending within From .. To (both included), by shift.
std::vector<THandover> Handovers(TSQLTransaction& Transaction, const QString& Workroom, TDateTime From,
                                 TDateTime To);
// The handover Id; Id 0 when there is none.
THandover LoadHandover(TSQLTransaction& Transaction, qint64 Id);

// What the program knows for the handover of Plan's workroom's shift From .. To: its alarms not
// ended (as the table has them now, raised before To), the machines of its plan out of service,
// and the shift's notes.
THandoverFacts HandoverFacts(TSQLTransaction& Transaction, const TRoomPlan& Plan, TDateTime From,
                             TDateTime To);

// The records of Workroom (its machines: Machines) from From to To for its report: the alarm
// figures, the notes and the handovers. A login that may not read a table gets the records
// without it, and Unreadable says which; any other failure raises.
TShiftRecords Records(TSQLTransaction& Transaction, const QString& Workroom, const QStringList& Machines,
                      TDateTime From, TDateTime To);

} // namespace ShiftStore
