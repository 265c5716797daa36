/*
 * Lets the user choose a time span and turns it into a shift report file. A button asks for the
 * file name through Choose, and Write refuses an unusable name or span before anything is read.
 * Otherwise Write hands the channel two functions: the first reads and computes the report, the
 * second saves it and tells the result. FBusy is set before the request and cleared when it is
 * answered or given up, so only one report is under way at a time.
 */
#include "app/report_form.h"

#include "app/date_time_picker.h"
#include "data/query_worker.h"
#include "headless/report_command.h"
#include "report/shift_report.h"
#include "support/exception.h"
#include "support/plain_text.h"
#include "support/run_log.h"

#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

// The plan is copied, so reports keep to the plan given at opening even if the caller's changes
// later.
TfmReport::TfmReport(QWidget* Parent, TQueryWorker& Worker, const TRoomPlan& Plan, TDateTime Now)
    : QDialog(Parent), FChannel(Worker.NewChannel()), FPlan(Plan) {
    setObjectName(QStringLiteral("fmReport"));
    setWindowTitle(QStringLiteral("班报 — 车间 %1").arg(PlainLine(Plan.Workroom)));
    auto* layout = new QVBoxLayout(this);
    auto* span = new QGridLayout;
    dtpFrom = new TDateTimePicker(this);
    dtpTo = new TDateTimePicker(this);
    span->addWidget(new QLabel(QStringLiteral("从"), this), 0, 0);
    span->addWidget(dtpFrom, 0, 1);
    span->addWidget(new QLabel(QStringLiteral("到"), this), 1, 0);
    span->addWidget(dtpTo, 1, 1);
    layout->addLayout(span);
    auto* note = new QLabel(
        QStringLiteral("每台机台的读数、超限和无读数的分钟、容许区域的比例、各处超出容许区域的时间、"
                       "超限记录和班初班末的画面。"),
        this);
    note->setWordWrap(true);
    layout->addWidget(note);
    lbMessage = new QLabel(this);
    MakePlainLabel(lbMessage);
    lbMessage->setWordWrap(true);
    lbMessage->setMinimumHeight(40);
    layout->addWidget(lbMessage);
    auto* buttons = new QHBoxLayout;
    btnPdf = new QPushButton(QStringLiteral("写成 PDF…"), this);
    btnXlsx = new QPushButton(QStringLiteral("写成 Excel…"), this);
    btnCsv = new QPushButton(QStringLiteral("写成 CSV…"), this);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    buttons->addWidget(btnPdf);
    buttons->addWidget(btnXlsx);
    buttons->addWidget(btnCsv);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnPdf, &QPushButton::clicked, this, [this] { Choose(QStringLiteral("pdf")); });
    connect(btnXlsx, &QPushButton::clicked, this, [this] { Choose(QStringLiteral("xlsx")); });
    connect(btnCsv, &QPushButton::clicked, this, [this] { Choose(QStringLiteral("csv")); });
    connect(btnClose, &QPushButton::clicked, this, &TfmReport::reject);
    TDateTime from = 0, to = 0;
    LastWholeShift(Now, ShiftStarts(), from, to);
    SetSpan(from, to);
    resize(420, sizeHint().height());
}

TDateTime TfmReport::From() const {
    return dtpFrom->DateTime();
}

TDateTime TfmReport::To() const {
    return dtpTo->DateTime();
}

// The span is not checked here; Write does that through ShiftSpanRefusal when a report is asked
// for.
void TfmReport::SetSpan(TDateTime From, TDateTime To) {
    dtpFrom->SetDateTime(From);
    dtpTo->SetDateTime(To);
}

void TfmReport::Say(const QString& Text, bool Error) {
    lbMessage->setText(Text);
    lbMessage->setStyleSheet(Error ? QStringLiteral("color: rgb(215, 0, 0)") : QString());
}

// btnClose stays enabled because it is the way to cancel: reject gives up the report while FBusy
// is set.
void TfmReport::SetBusy(bool Busy) {
    FBusy = Busy;
    for (QWidget* w : std::initializer_list<QWidget*>{btnPdf, btnXlsx, btnCsv, dtpFrom, dtpTo})
        w->setEnabled(!Busy);
    btnClose->setText(Busy ? QStringLiteral("取消") : QStringLiteral("关闭"));
}

// A report still computed is not handed back to a window that is gone (its channel goes with it).
TfmReport::~TfmReport() = default;

void TfmReport::reject() {
    // Esc or "取消" while a report is computed gives it up; otherwise the window closes.
    if (FBusy) {
        // The request is dropped before the buttons come back; an answer still arriving would
        // write the file and clear FBusy under a newer report.
        FChannel->Abandon();
        SetBusy(false);
        Say(QStringLiteral("已取消"), false);
        return;
    }
    QDialog::reject();
}

// The three-string arg fills all places in one pass, so a "%2" in the workroom's name stays as it
// is. A start of 08:00 is written 0800, since a colon is not allowed in Windows file names.
void TfmReport::Choose(const QString& Suffix) {
    const QString name = QFileDialog::getSaveFileName(
        this, QStringLiteral("保存班报"),
        QStringLiteral("%1 班报 %2.%3")
            .arg(FPlan.Workroom, DateTimeToQDateTime(From()).toString(QStringLiteral("yyyy-MM-dd HHmm")),
                 Suffix),
        Suffix == QLatin1String("pdf")    ? QStringLiteral("PDF (*.pdf)")
        : Suffix == QLatin1String("xlsx") ? QStringLiteral("Excel (*.xlsx)")
                                          : QStringLiteral("CSV (*.csv)"));
    if (!name.isEmpty())
        Write(name);
}

void TfmReport::Write(const QString& FileName) {
    if (FBusy)
        return;
    // Read once, so the span checked is the span reported.
    const TDateTime from = From(), to = To();
    for (const QString& refusal : {ShiftReportFileRefusal(FileName), ShiftSpanRefusal(from, to)})
        if (!refusal.isEmpty()) {
            Say(refusal, true);
            return;
        }
    SetBusy(true);
    Say(QStringLiteral("正在读取读数并生成班报…（按 Esc 取消）"), false);
    // Shared by both functions: the first fills it, the second reads it. The plan, span and rules
    // are captured by value, so the computation does not touch the window's members.
    auto report = std::make_shared<TShiftReport>();
    FChannel->Request(
        [report, plan = FPlan, from, to, rules = TExcursionRules::FromSettings()](
            TSQLTransaction& Transaction) { *report = ReadShiftReport(Transaction, plan, from, to, rules); },
        [this, report, FileName](const QString& Error, bool /*Lost*/) {
            // Comes first so that every return below leaves the window usable.
            SetBusy(false);
            if (!Error.isEmpty()) {
                Say(QStringLiteral("班报没有写出：%1").arg(Error), true);
                return;
            }
            // Without a single minute with fields there is nothing to report, and no file is made.
            if (report->Figures.MinutesWithFields == 0) {
                Say(QStringLiteral("这段时间没有温湿度数据，班报没有写出"), true);
                return;
            }
            QStringList files;
            // An exception from saving ends as a message here instead of leaving the answer
            // function.
            try {
                files = SaveShiftReport(*report, FileName);
            } catch (const std::exception& e) {
                Say(QString::fromUtf8(e.what()), true);
                return;
            }
            LogInfo(QStringLiteral("班报已写出：%1").arg(files.join(QStringLiteral("，"))));
            // The share is a fraction: 0.937 is shown as 93.7%.
            Say(QStringLiteral("已写出 %1（容许区域平均 %2%，超限 %3 次）")
                    .arg(files.join(QStringLiteral("，")))
                    .arg(100 * report->Figures.AverageShare(), 0, 'f', 1)
                    .arg(report->Figures.Excursions.size()),
                false);
            // Carries the name asked for, not the list SaveShiftReport returned, and is emitted
            // only after a successful save.
            Q_EMIT Written(FileName);
        });
}
