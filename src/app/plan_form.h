#pragma once
// The administrator's plan window for one workroom: the plan in use and where it came from;
// a plan imported from a CSV file is checked, drawn with the readings of the drawn time beside
// the list of its machines that have no readings, and saved for every PC only on request; the
// plan in use is exported to a CSV file. Its statements run on the window's query worker.

#include "model/room_plan.h"
#include "model/work_room_layout.h"
#include "plantdb/plan_store.h"
#include "support/date_time.h"
#include "view/color_scale.h"
#include "view/view_renderer.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;
class TQueryChannel;
class TQueryWorker;

class TfmPlan : public QDialog {
    Q_OBJECT
public:
    TfmPlan(QWidget* Parent, TQueryWorker& Worker, const TColorScales& Scales, const TFieldOptions& Options,
            const QString& Workroom, const TRoomPlan& Current, TPlanSource Source, TDateTime Time);
    ~TfmPlan() override;

    // Reads, checks and previews the plan file at Path (a file that cannot be used is said in
    // the window, and nothing changes).
    void ImportFile(const QString& Path);
    // Writes the plan in use to Path.
    void ExportFile(const QString& Path);
    // Saves the plan previewed; Saved follows once the server has it.
    void SaveImported();

    QLabel* lbState;
    QLabel* lbMessage;
    QLabel* imgTemp;
    QLabel* imgHum;
    QPushButton* btnImport;
    QPushButton* btnExport;
    QPushButton* btnSave;
    QPushButton* btnClose;
    // True while the worker is asked for the preview's readings or the save.
    bool Busy() const { return FBusy; }

Q_SIGNALS:
    void Saved(const TRoomPlan& Plan);

private:
    void ShowState();
    void Say(const QString& Text, bool Error);
    void DrawPreview(const TReadingRows* Rows);
    // Reads Plan's readings of the drawn time and its machines without any, then draws it.
    void RequestPreview(const TRoomPlan& Plan);
    QSize PreviewSize() const;

    std::unique_ptr<TQueryChannel> FChannel;
    TColorScales FScales;
    TFieldOptions FOptions;
    QString FWorkroom;
    TRoomPlan FCurrent;
    TPlanSource FSource;
    TDateTime FTime;
    std::unique_ptr<TRoomPlan> FImported;
    std::unique_ptr<TWorkRoomMachineLayout> FPreview;
    bool FBusy = false;
};
