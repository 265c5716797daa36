#pragma once
// A workroom's shift as its leader hands it over ("交接班…" in the alarm list): the shift's alarm
// figures (the words and numbers of the report's alarm page), its notes on the floor (added,
// changed with the old text kept in their log, removed) and its handover, drafted by the program,
// written once by the leader and signed once by the next shift's. Everything is read and stored
// on the window's worker; what is refused says why and changes nothing.

#include "alarm/shift_log.h"
#include "model/room_plan.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class TQueryChannel;
class TQueryWorker;

class TfmShift : public QDialog {
    Q_OBJECT
public:
    // For Plan's workroom; the shifts offered are the last whole ones (the settings' starts) up
    // to Now, the latest chosen.
    TfmShift(QWidget* Parent, TQueryWorker& Worker, const TRoomPlan& Plan, TDateTime Now);
    ~TfmShift() override;

    // The shift chosen.
    TDateTime From() const;
    TDateTime To() const;
    // Reads the shift's records and the handover's draft again; Done once shown (its text empty
    // on success).
    void Reload(std::function<void(const QString&)> Done = nullptr);
    // Stores the note of the fields: a new one, or the one chosen in the list changed.
    void SaveNote(std::function<void(const QString&)> Done = nullptr);
    void RemoveNote(std::function<void(const QString&)> Done = nullptr);
    // Writes the handover of edHandover's text.
    void WriteHandover(std::function<void(const QString&)> Done = nullptr);
    // Signs the shift's handover as received, with edComment's words.
    void SignHandover(std::function<void(const QString&)> Done = nullptr);
    // Fills the note's fields from row Row of the list (-1: a new note).
    void ChooseNote(int Row);
    // A new note at Machine (the one chosen on the floor), its text to be written.
    void NoteAt(const QString& Machine);
    bool Known() const { return FKnown; }
    const TShiftRecords& Records() const { return FRecords; }

    QComboBox* cbShift;
    QLabel* lbFigures;
    QTableWidget* tblNotes;
    QComboBox* cbMachine;
    QDateTimeEdit* dteFrom;
    QDateTimeEdit* dteTo;
    QLineEdit* edNote;
    QPushButton* btnSaveNote;
    QPushButton* btnRemoveNote;
    QPlainTextEdit* edHandover;
    QLabel* lbHandover;
    QLineEdit* edComment;
    QPushButton* btnWrite;
    QPushButton* btnSign;
    QLabel* lbMessage;

Q_SIGNALS:
    // A note was stored (added, changed or removed): the view shows it from now on.
    void NoteStored(const TFloorNote& Note);

private:
    void Fill();
    void Said(const QString& Error, const QString& Done, const std::function<void(const QString&)>& Then);
    // After a stored change: read again, then say Done.
    void Stored(const QString& Error, const QString& Done, const std::function<void(const QString&)>& Then);
    std::unique_ptr<TQueryChannel> FChannel;
    TRoomPlan FPlan;
    TShiftRecords FRecords;
    QString FDraft;
    qint64 FChosenNote = 0;
    bool FKnown = false;
};
