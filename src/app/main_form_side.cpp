// The side panel beside the fields: the chosen machine's history chart over 8 hours, 24 hours
// or 7 days around the drawn time, and the table of the workroom's machines with their values
// as drawn, sortable by any column, copied or saved as CSV. A machine is chosen by clicking it
// in the fields (its dot or its name) or its row in the table; it is ringed in the fields.

#include "app/main_form.h"

#include "app/date_time_picker.h"
#include "app/form_controls.h"
#include "app/image_control.h"
#include "data/dm.h"
#include "data/query_worker.h"
#include "model/machine_history.h"
#include "model/work_room_layout.h"
#include "plantdb/plant_db.h"
#include "session/floor_session.h"
#include "support/exception.h"
#include "support/message_box.h"
#include "support/plain_text.h"
#include "support/plant_clock.h"
#include "support/safe_save.h"
#include "view/history_chart.h"
#include "view/machine_marks.h"
#include "view/machine_table.h"
#include "view/view_renderer.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QTableWidget>
#include <QToolButton>

#include <cmath>
#include <limits>

namespace {

// A cell that sorts by its number (a machine without one after all others), or by its text.
class TSortItem : public QTableWidgetItem {
public:
    // A NaN Number means the cell has no number to sort by: the text columns and a silent
    // machine's values are built that way.
    TSortItem(const QString& Text, double Number) : QTableWidgetItem(Text), FNumber(Number) {}
    // Numbers decide first, so "9.5" comes before "10.2", which comparing the texts would reverse.
    // Two cells without a number compare by their texts, which is how the text columns sort.
    bool operator<(const QTableWidgetItem& Other) const override {
        const auto* other = dynamic_cast<const TSortItem*>(&Other);
        if (!other || (std::isnan(FNumber) && std::isnan(other->FNumber) && text() != other->text()))
            return text() < Other.text();
        // Comparing with NaN is false both ways and would leave the sort without a consistent
        // order, so a missing number counts as infinity. In ascending order 23.4 then stands
        // before a silent machine's cell.
        const double a = std::isnan(FNumber) ? std::numeric_limits<double>::infinity() : FNumber;
        const double b =
            std::isnan(other->FNumber) ? std::numeric_limits<double>::infinity() : other->FNumber;
        return a < b;
    }

private:
    double FNumber;
};

// Kept on each cell: the index of its machine in FMachineRows. Sorting moves the cells but not
// that vector, so ShownMachineRows needs this to find the way back.
constexpr int kRowIndexRole = Qt::UserRole + 1;

} // namespace

// Builds the panel hidden, with its signals connected after the widgets are set up, so the
// starting span and sort column set here call no handler.
void TfmMain::CreateSidePanel() {
    pnSide = Named(new TPanel(this), "pnSide");
    pnSide->resize(400, height());
    AlignChild(pnSide, TAlign::Right);
    pnSide->hide();

    pnHistoryHead = Named(new TPanel(pnSide, 400), "pnHistoryHead");
    pnHistoryHead->resize(400, 27);
    pnSide->AlignChild(pnHistoryHead, TAlign::Top);
    lbHistory = NewLabel(pnHistoryHead, "lbHistory", QStringLiteral("机台历史"));
    pnHistoryHead->AnchorChild(lbHistory, QRect(6, 3, 230, 21), true, true);
    cbxHistorySpan = Named(new QComboBox(pnHistoryHead), "cbxHistorySpan");
    for (const THistorySpanChoice& span : kHistorySpans)
        cbxHistorySpan->addItem(QString::fromUtf8(span.Caption));
    cbxHistorySpan->setCurrentIndex(1);
    pnHistoryHead->AnchorChild(cbxHistorySpan, QRect(240, 2, 120, 23), false, true);
    sbtCloseSide = NewSpeedButton(pnHistoryHead, "sbtCloseSide", QStringLiteral("×"));
    sbtCloseSide->setToolTip(QStringLiteral("关闭机台面板"));
    pnHistoryHead->AnchorChild(sbtCloseSide, QRect(366, 2, 30, 23), false, true);

    imgHistory = Named(new TImage(pnSide), "imgHistory");
    imgHistory->SetDevicePixels(true);
    imgHistory->resize(400, 300);
    pnSide->AlignChild(imgHistory, TAlign::Top);

    pnTableHead = Named(new TPanel(pnSide, 400), "pnTableHead");
    pnTableHead->resize(400, 27);
    pnSide->AlignChild(pnTableHead, TAlign::Top);
    lbMachines = NewLabel(pnTableHead, "lbMachines", QStringLiteral("机台列表"));
    pnTableHead->AnchorChild(lbMachines, QRect(6, 3, 200, 21), true, true);
    // Raised buttons: they act on the table below.
    sbtCopyMachines = Named(new QToolButton(pnTableHead), "sbtCopyMachines");
    sbtCopyMachines->setText(QStringLiteral("复制"));
    sbtCopyMachines->setToolTip(QStringLiteral("把列表按当前顺序复制到剪贴板（Ctrl+C）"));
    pnTableHead->AnchorChild(sbtCopyMachines, QRect(230, 2, 60, 23), false, true);
    sbtSaveMachines = Named(new QToolButton(pnTableHead), "sbtSaveMachines");
    sbtSaveMachines->setText(QStringLiteral("保存 CSV…"));
    pnTableHead->AnchorChild(sbtSaveMachines, QRect(294, 2, 100, 23), false, true);

    tblMachines = Named(new QTableWidget(pnSide), "tblMachines");
    tblMachines->setColumnCount(static_cast<int>(MachineTableHeader().size()));
    tblMachines->setHorizontalHeaderLabels(MachineTableHeader());
    tblMachines->verticalHeader()->hide();
    tblMachines->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblMachines->setSelectionMode(QAbstractItemView::SingleSelection);
    tblMachines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Widths are set once the rows are in (a column sized to its contents on every change would
    // measure the whole table for each cell).
    tblMachines->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    tblMachines->horizontalHeader()->setStretchLastSection(true);
    tblMachines->setSortingEnabled(true);
    tblMachines->sortByColumn(0, Qt::AscendingOrder);
    pnSide->AlignChild(tblMachines, TAlign::Client);

    // Turns a member function without arguments into a slot that runs inside RunReporting, where
    // the exceptions thrown by handlers such as SaveMachinesAs are dealt with.
    const auto reporting = [this](void (TfmMain::*Handler)()) {
        return [this, Handler] { RunReporting([this, Handler] { (this->*Handler)(); }); };
    };
    connect(sbtMachines, &QToolButton::clicked, this,
            [this] { RunReporting([this] { ShowSidePanel(!SidePanelShown()); }); });
    connect(sbtCloseSide, &QToolButton::clicked, this,
            [this] { RunReporting([this] { ShowSidePanel(false); }); });
    connect(cbxHistorySpan, &QComboBox::currentIndexChanged, this, [this] {
        RunReporting([this] {
            // The flag stays set when RequestHistory cannot read yet (no machine chosen, panel
            // closed), so the new span is still read later.
            FHistoryStale = true;
            RequestHistory();
        });
    });
    connect(sbtCopyMachines, &QToolButton::clicked, this, reporting(&TfmMain::CopyMachines));
    connect(sbtSaveMachines, &QToolButton::clicked, this, reporting(&TfmMain::SaveMachinesAs));
    auto* copy = new QShortcut(QKeySequence::Copy, tblMachines);
    // Ctrl+C copies the machine list just while the table itself has the focus; elsewhere the key
    // keeps its usual meaning.
    copy->setContext(Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, reporting(&TfmMain::CopyMachines));
    // Also emitted when code changes the selection, so SelectMachine and FillMachineTable block
    // the table's signals while they do so.
    connect(tblMachines, &QTableWidget::itemSelectionChanged, this, reporting(&TfmMain::MachineRowChosen));
    connect(pnSide, &TPanel::resized, this, [this] { SideResize(); });
    // One shot per start: RequestHistory starts it again for as long as the worker is busy, so the
    // asking ends by itself once the read has been sent.
    FHistoryRetry.setSingleShot(true);
    FHistoryRetry.setInterval(250);
    connect(&FHistoryRetry, &QTimer::timeout, this, [this] { RunReporting([this] { RequestHistory(); }); });
    connect(imgHistory, &TImage::resized, this, [this] { PaintHistory(); });
    connect(imgHistory, &TImage::mouseMoved, this,
            [this](QPoint p) { RunReporting([&] { imgHistoryMouseMove(p); }); });
    connect(imgHistory, &TImage::mouseLeft, this, [this] {
        FHistoryHover = -1;
        PaintHistory();
    });
    connect(imgHistory, &TImage::clicked, this,
            [this](QPoint p) { RunReporting([&] { imgHistoryClick(p); }); });
    // Both field images share one handler; the image is passed along because the click must be
    // converted with that image's own scale and font.
    for (TImage* img : {imgTemp, imgRH})
        connect(img, &TImage::clicked, this,
                [this, img](QPoint p) { RunReporting([&] { imgFieldClick(img, p); }); });
}

bool TfmMain::SidePanelShown() const {
    // isHidden tells whether the panel itself was hidden. isVisible would also be false while the
    // main window is not on screen, and the fill and paint methods would then skip their work.
    return !pnSide->isHidden();
}

void TfmMain::ShowSidePanel(bool Show) {
    if (Show == SidePanelShown())
        return;
    // Must come before the calls below: FillMachineTable, PaintHistory and FollowHistory return at
    // once while the panel is hidden.
    pnSide->setVisible(Show);
    // Keeps the button in step when the panel was opened by choosing a machine or closed by its ×.
    // setChecked does not emit clicked, so this does not call back here.
    sbtMachines->setChecked(Show);
    FormResize();
    if (Show) {
        FillMachineTable();
        PaintHistory();
        // The drawn time may have left the chart's span while the panel was closed.
        FollowHistory();
    }
}

void TfmMain::SideResize() {
    // The chart takes the upper half, the table the rest.
    const int free = pnSide->height() - pnHistoryHead->height() - pnTableHead->height();
    // Eleven twentieths of the height left by the two heads, and at least 120: with 600 left the
    // chart gets 330 and the table 270. With 200 left the share would be 110, so the chart gets
    // 120.
    imgHistory->resize(pnSide->width(), std::max(120, free * 11 / 20));
    pnSide->Realign();
}

double TfmMain::HistoryDays() const {
    // An empty choice in the combo box has index -1; clamping turns it into the first span instead
    // of reading outside kHistorySpans.
    const int i =
        std::clamp(cbxHistorySpan->currentIndex(), 0, static_cast<int>(std::size(kHistorySpans)) - 1);
    return kHistorySpans[i].Days;
}

// The one place where the chosen machine changes, reached from a click in the fields or a table
// row. An empty name clears the choice: the chart goes back to its hint and nothing is read.
void TfmMain::SelectMachine(const QString& Name) {
    // Choosing the same machine again keeps the chart already read and spares a new drawing.
    if (Name == FSelectedMachine)
        return;
    FSelectedMachine = Name;
    // The old machine's chart goes at once, so it never stands under the new name while the
    // reading is on its way.
    FHistory.reset();
    FHistoryHover = -1;
    FHistoryStale = !Name.isEmpty();
    SetPlainText(lbHistory,
                 Name.isEmpty() ? QStringLiteral("机台历史") : QStringLiteral("%1 的历史").arg(Name), true);
    // The table's row follows (without choosing again).
    {
        // selectRow would otherwise emit itemSelectionChanged and come back through
        // MachineRowChosen, with the name as the table spells it, which may differ from Name
        // though both mean the same machine.
        const QSignalBlocker block(tblMachines);
        tblMachines->clearSelection();
        for (int r = 0; r < tblMachines->rowCount(); ++r)
            if (QTableWidgetItem* item = tblMachines->item(r, 0);
                item && TWorkRoomMachineLayout::SameMachineNumber(item->text(), Name)) {
                tblMachines->selectRow(r);
                tblMachines->scrollToItem(item);
            }
    }
    // A closed panel's table is not kept up to date; opening it fills the rows anew, and
    // FillMachineTable then selects this machine's row itself.
    if (!Name.isEmpty())
        ShowSidePanel(true);
    PaintHistory();
    RequestHistory();
    // The ring moves: the fields are drawn again from the readings they show.
    RedrawAsDrawn();
}

void TfmMain::imgFieldClick(TImage* Sender, QPoint Pos) {
    if (FLayout->MachineCount == 0 || FSession->DrawnTime() == 0)
        return;
    // The hit test measures with the font MarkSelectedMachine also uses for this image, and in
    // picture pixels rather than widget ones. A negative index means no machine was hit.
    const int i = MachineAt(*FLayout, Sender->ToPicture(Pos), QFontMetrics(PictureFont(Sender)));
    if (i >= 0)
        SelectMachine(FLayout->Machines[static_cast<size_t>(i)].Name);
}

void TfmMain::MachineRowChosen() {
    const QList<QTableWidgetItem*> chosen = tblMachines->selectedItems();
    // A cleared selection is no choice: the machine chosen before stays chosen.
    if (chosen.isEmpty())
        return;
    // Whole rows are selected, so the first cell gives the row; the machine's name is read from
    // column 0 whichever cell was clicked.
    if (QTableWidgetItem* machine = tblMachines->item(chosen.first()->row(), 0))
        SelectMachine(machine->text());
}

// Rebuilds the table from the fields as drawn, keeping the user's sort column, order and chosen
// machine. Does nothing while the panel is closed; ShowSidePanel calls it on opening.
void TfmMain::FillMachineTable() {
    if (!SidePanelShown())
        return;
    FMachineRows = FieldsShown ? MachineTable(*FLayout) : std::vector<TMachineRow>();
    // Holds to the end of the method, so neither the rebuilding nor the selecting at the end
    // chooses a machine.
    const QSignalBlocker block(tblMachines);
    // Filled unsorted, then sorted once by the column the user chose.
    const int column = tblMachines->horizontalHeader()->sortIndicatorSection();
    const Qt::SortOrder order = tblMachines->horizontalHeader()->sortIndicatorOrder();
    // With sorting on, setting a cell in the sorted column moves its row at once, and the
    // remaining cells of that machine would land in another machine's row.
    tblMachines->setSortingEnabled(false);
    tblMachines->setUpdatesEnabled(false);
    // Columns are fitted to their contents only when an empty table gets rows; a refill of a table
    // with rows leaves the widths the user has set.
    const bool first = tblMachines->rowCount() == 0;
    tblMachines->setRowCount(static_cast<int>(FMachineRows.size()));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (size_t i = 0; i < FMachineRows.size(); ++i) {
        const TMachineRow& row = FMachineRows[i];
        const QStringList cells = MachineRowCells(row);
        // One entry for each column, read with the same index as cells, so a new column in
        // MachineRowCells needs one here too. The first and last columns sort by text, hence NaN.
        const double numbers[] = {nan, row.Silent ? nan : row.Temperature, row.Silent ? nan : row.RH,
                                  row.Silent ? nan : row.AbsHumidity, nan};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new TSortItem(cells[c], numbers[c]);
            item->setData(kRowIndexRole, static_cast<int>(i));
            if (c > 0 && c < 4)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Silence goes before a status: a silent machine is red even if it has a status text,
            // the others with a status are amber.
            if (row.Silent || !row.Status.isEmpty())
                item->setForeground(row.Silent ? QColor(215, 0, 0) : QColor(170, 90, 0));
            // The table takes ownership of the item and deletes the one it replaces, so pointers
            // to cells must not be kept across a refill.
            tblMachines->setItem(static_cast<int>(i), c, item);
        }
    }
    tblMachines->setSortingEnabled(true);
    tblMachines->sortByColumn(column, order);
    if (first && !FMachineRows.empty())
        tblMachines->resizeColumnsToContents();
    tblMachines->setUpdatesEnabled(true);
    lbMachines->setText(FieldsShown ? QStringLiteral("机台列表（%1）").arg(lbDateTime->text())
                                    : QStringLiteral("机台列表（无读数）"));
    for (int r = 0; r < tblMachines->rowCount(); ++r)
        if (TWorkRoomMachineLayout::SameMachineNumber(tblMachines->item(r, 0)->text(), FSelectedMachine) &&
            !FSelectedMachine.isEmpty()) {
            tblMachines->selectRow(r);
            tblMachines->scrollToItem(tblMachines->item(r, 0));
        }
}

// The rows in the order the user sees, for copying and saving: if the top row carries index 4,
// FMachineRows[4] comes first.
std::vector<TMachineRow> TfmMain::ShownMachineRows() const {
    std::vector<TMachineRow> rows;
    for (int r = 0; r < tblMachines->rowCount(); ++r) {
        const int i = tblMachines->item(r, 0)->data(kRowIndexRole).toInt();
        if (i >= 0 && i < static_cast<int>(FMachineRows.size()))
            rows.push_back(FMachineRows[static_cast<size_t>(i)]);
    }
    return rows;
}

void TfmMain::CopyMachines() {
    QApplication::clipboard()->setText(MachineTableText(ShownMachineRows()));
}

void TfmMain::SaveMachines(const QString& FileName) {
    SaveFileSafely(FileName, MachineTableCsv(ShownMachineRows(), CurrentWorkroom(), FSession->DrawnTime()));
}

void TfmMain::SaveMachinesAs() {
    // Asked before the file dialog, so that nobody picks a name for an empty list.
    if (FMachineRows.empty())
        throw Exception(QStringLiteral("机台列表是空的：请先画出有读数的时间"));
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("保存机台列表"),
                                                      DefaultFileName(QStringLiteral(" 机台.csv")),
                                                      QStringLiteral("CSV (*.csv)"));
    if (!name.isEmpty())
        SaveMachines(name);
}

// ---------------------------------------------------------------- the history chart

void TfmMain::RequestHistory() {
    // FHistoryStale says that a read is owed. Callers may therefore ask freely: without a machine,
    // an open panel or an owed read, nothing happens.
    if (FSelectedMachine.isEmpty() || !FHistoryStale || !SidePanelShown())
        return;
    // The worker serves its newest request only: the history waits for what it is doing (a
    // drawing, the samples, the silent machines' last samples) and asks again shortly.
    if (FWaitingForReadings || FSession->SamplesLoading() || Channel().Waiting() || AnimationRunning()) {
        // The stale flag is left set here, otherwise the retry would find nothing to do.
        FHistoryRetry.start();
        return;
    }
    // Cleared when the read is sent, not when it is answered, so a second call meanwhile does not
    // ask twice. A failed read does not set it again; a new span or another machine does.
    FHistoryStale = false;
    TDateTime from = 0, to = 0;
    const TDateTime drawn = FSession->DrawnTime() != 0 ? FSession->DrawnTime() : PlantNow();
    HistorySpan(drawn, PlantNow(), HistoryDays(), from, to);
    FSession->ReadHistory(
        FSelectedMachine, from, to,
        [this, drawn, machine = FSelectedMachine](const TMachineHistory& History, const QString& Error) {
            // The answer comes later, and another machine may have been chosen by then: its chart
            // must not be replaced by this one's.
            if (machine != FSelectedMachine)
                return;
            if (!Error.isEmpty()) {
                FHistory.reset();
                SetPlainText(lbHistory, QStringLiteral("%1 的历史读取失败").arg(machine), true);
                SetPlainToolTip(lbHistory, Error);
                PaintHistory();
                return;
            }
            lbHistory->setToolTip(QString());
            FHistory = std::make_unique<TMachineHistory>(History);
            FHistory->Marked = drawn;
            // The hover is an index into the points of the chart just replaced, and could lie past
            // the end of the new ones.
            FHistoryHover = -1;
            PaintHistory();
        });
    // After the request, so that the pane can say the history is being read. On a change of span
    // the old chart is still held and stays in view until the answer.
    PaintHistory();
}

// Keeps the chart in step with the drawn time: inside the span read, just the mark moves; outside
// it, the history is read again around the new time.
void TfmMain::FollowHistory() {
    if (FSelectedMachine.isEmpty() || !SidePanelShown())
        return;
    // Both ends count as inside: on a chart from 08:00 to 16:00, drawing 16:00 moves the mark,
    // drawing 16:01 reads again.
    if (FHistory && FSession->DrawnTime() >= FHistory->From && FSession->DrawnTime() <= FHistory->To) {
        FHistory->Marked = FSession->DrawnTime();
        PaintHistory();
        return;
    }
    // With no chart held, a first read is already owed, under way or has failed, so the flag is
    // left as it is.
    if (FHistory)
        FHistoryStale = true;
    // Queued, so it runs after the current handler has returned; RequestHistory then judges
    // whether the worker is busy by the state at that moment.
    QMetaObject::invokeMethod(
        this, [this] { RunReporting([this] { RequestHistory(); }); }, Qt::QueuedConnection);
}

// Paints the whole pane anew from FHistory and FHistoryHover, so whoever changes either calls this
// afterwards. Without a history it writes why the pane is empty.
void TfmMain::PaintHistory() {
    if (!SidePanelShown())
        return;
    imgHistory->NewPicture();
    QImage& picture = imgHistory->Picture();
    if (FHistory) {
        QPainter p(&picture);
        PaintHistoryChart(p, picture.size(), HistoryChartFont(picture.size()), *FHistory, PlantNow(),
                          FHistoryHover);
    } else {
        const QString note =
            FSelectedMachine.isEmpty()
                ? QStringLiteral("点击温湿度场中的机台（圆点或机台号）\n或下方列表中的一行，查看它的历史曲线")
            : FSession->HistoryLoading() ? QStringLiteral("正在读取 %1 的历史…").arg(FSelectedMachine)
                                         : QStringLiteral("%1 的历史还没有读取").arg(FSelectedMachine);
        WritePaneNote(picture, HistoryChartFont(picture.size()), palette().color(QPalette::WindowText), note);
    }
    imgHistory->update();
}

void TfmMain::imgHistoryMouseMove(QPoint Pos) {
    if (!FHistory || FHistory->Points.empty())
        return;
    const QPoint at = imgHistory->ToPicture(Pos);
    const QSize size = imgHistory->Picture().size();
    const THistoryGeometry g = HistoryGeometry(size, HistoryChartFont(size), FHistory->From, FHistory->To);
    int hover = -1;
    if (g.OverPlots(at)) {
        // The minute under the pointer, or the nearest with a reading within a few pixels.
        const TDateTime t = g.TimeAt(at.x());
        // Four pixels expressed as time: on a plot 320 pixels wide showing 8 hours a pixel is 1.5
        // minutes, so a reading up to 6 minutes away is taken. The lower bound of 1 avoids
        // dividing by zero on a tiny pane.
        const double reach = 4 * (FHistory->To - FHistory->From) / std::max(1, g.Plots[0].width());
        double best = reach;
        for (size_t i = 0; i < FHistory->Points.size(); ++i) {
            // Times are in days, so 0.5 / 1440 is half a minute: a reading is measured from the
            // middle of its minute, 10:00 from 10:00:30.
            const double d = std::fabs(FHistory->Points[i].Minute + 0.5 / 1440 - t);
            // Equal distances go to the later point in the list, and one exactly at the reach
            // still counts.
            if (d <= best) {
                best = d;
                hover = static_cast<int>(i);
            }
        }
    }
    // Moves that stay on the same reading cost no repaint.
    if (hover != FHistoryHover) {
        FHistoryHover = hover;
        PaintHistory();
    }
}

void TfmMain::imgHistoryClick(QPoint Pos) {
    // Finds the reading at the click itself, since the last hover may be from another position or
    // have been reset by a new chart.
    imgHistoryMouseMove(Pos);
    if (!FHistory || FHistoryHover < 0 || AnimationRunning() || !dtpFrom->isEnabled())
        return;
    const TDateTime minute = FHistory->Points[static_cast<size_t>(FHistoryHover)].Minute;
    // Before the new time is set: while following is on, the next check would put the newest
    // minute back into the picker and draw it.
    LeaveFollowing();
    dtpFrom->SetDateTime(minute);
    DrawFields(minute, true, false);
}

// ---------------------------------------------------------------- the chosen machine in the fields

void TfmMain::MarkSelectedMachine() {
    // The ring is painted into the field pictures themselves, so it cannot be taken off again;
    // SelectMachine has the fields redrawn to move it.
    if (FSelectedMachine.isEmpty())
        return;
    const int i = FLayout->IndexOf(FSelectedMachine);
    // The chosen machine may be missing from the layout now shown; the choice is kept, but nothing
    // is ringed.
    if (i < 0)
        return;
    const TMachinePos& m = FLayout->Machines[static_cast<size_t>(i)];
    for (TImage* img : {imgTemp, imgRH}) {
        QImage& picture = img->Picture();
        const QFont font = PictureFont(img);
        const QFontMetrics metrics(font);
        // Grows with the font but never below 9 pixels: a font height of 18 gives 12, a height of
        // 12 would give 8 and is raised to 9.
        const int radius = std::max(9, metrics.height() * 2 / 3);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 90, 255), std::max(3.0, 3 * img->PictureRatio())));
        p.drawEllipse(m.DotPixel(), radius, radius);
        // Its name, which another machine's may have kept out of the drawing, on a box of its own.
        const QRect name = MachineNameRect(m, metrics).adjusted(-3, -2, 3, 2);
        p.setRenderHint(QPainter::Antialiasing, false);
        // The white box covers what was drawn under the name, so it must be filled before the
        // frame and the text are put on it.
        p.fillRect(name, Qt::white);
        p.drawRect(name);
        p.setFont(font);
        p.setPen(QColor(0, 60, 200));
        p.drawText(name, Qt::AlignCenter, m.Name);
        p.end();
        img->update();
    }
}
