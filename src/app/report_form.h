#pragma once
// The shift report window ("班报…"): a workroom's shift, by default the last whole one, written
// as a PDF or a CSV file. The samples are read and the report computed on the window's query
// worker; the window stays free meanwhile and Esc (or "取消") gives up.

#include "model/excursions.h"
#include "model/room_plan.h"
#include "support/date_time.h"

#include <memory>

#include <QDialog>

class QLabel;
class QPushButton;
class TDateTimePicker;
class TQueryChannel;
class TQueryWorker;

class TfmReport : public QDialog {
    Q_OBJECT
public:
    TfmReport(QWidget* Parent, TQueryWorker& Worker, const TRoomPlan& Plan, TDateTime Now);
    ~TfmReport() override;

    // Computes the report of the chosen span and writes it to FileName (.pdf or .csv); the
    // window says how it went. Written follows a report written.
    void Write(const QString& FileName);
    // True while the worker computes a report.
    bool Busy() const { return FBusy; }
    // The span chosen.
    TDateTime From() const;
    TDateTime To() const;
    void SetSpan(TDateTime From, TDateTime To);

    TDateTimePicker* dtpFrom;
    TDateTimePicker* dtpTo;
    QLabel* lbMessage;
    QPushButton* btnPdf;
    QPushButton* btnXlsx;
    QPushButton* btnCsv;
    QPushButton* btnClose;

Q_SIGNALS:
    void Written(const QString& FileName);

protected:
    void reject() override;

private:
    void Choose(const QString& Suffix);
    void Say(const QString& Text, bool Error);
    void SetBusy(bool Busy);

    std::unique_ptr<TQueryChannel> FChannel;
    TRoomPlan FPlan;
    bool FBusy = false;
};
