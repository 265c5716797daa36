/*
 * Runs a dialog that previews, imports, exports and saves the plan of one workroom. An imported
 * file becomes FImported, and RequestPreview builds FPreview from it and asks the worker for
 * readings; the completion then draws the temperature and humidity pictures. Saving sends a copy
 * of FImported through the same channel, and on success it takes the place of FCurrent and is
 * announced with Saved. FBusy is set before each request and cleared first thing in its
 * completion, and ShowState turns it into enabled or disabled buttons.
 */
#include "app/plan_form.h"

#include "data/query_worker.h"
#include "model/work_room_layout.h"
#include "plantdb/plant_db.h"
#include "support/exception.h"
#include "support/plain_text.h"
#include "support/printable_text.h"
#include "support/safe_save.h"
#include "support/user_session.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Used both as the picture's height and as the labels' minimum height, so a preview is not cut off
// at top or bottom.
constexpr int kPreviewHeight = 440;
}

// The labels and buttons must exist before the first ShowState and RequestPreview at the end,
// since both write to them. Without a plan in use nothing is requested: the file format is
// explained instead, and import is the one action besides closing that is enabled.
TfmPlan::TfmPlan(QWidget* Parent, TQueryWorker& Worker, const TColorScales& Scales,
                 const TFieldOptions& Options, const QString& Workroom, const TRoomPlan& Current,
                 TPlanSource Source, TDateTime Time)
    : QDialog(Parent), FChannel(Worker.NewChannel()), FScales(Scales), FOptions(Options), FWorkroom(Workroom),
      FCurrent(Current), FSource(Source), FTime(Time), FPreview(std::make_unique<TWorkRoomMachineLayout>()) {
    setObjectName(QStringLiteral("fmPlan"));
    setWindowTitle(QStringLiteral("车间 %1 的平面图").arg(PlainLine(Workroom)));
    setModal(true);
    FPreview->DeferGrids = true;
    // A smaller picture than the window's panes: a smaller font, so the names stay apart.
    FOptions.Font.setPixelSize(10);
    auto* layout = new QVBoxLayout(this);
    lbState = new QLabel(this);
    MakePlainLabel(lbState);
    lbState->setObjectName(QStringLiteral("lbState"));
    layout->addWidget(lbState);
    auto* buttons = new QHBoxLayout();
    btnImport = new QPushButton(QStringLiteral("导入 CSV…"), this);
    btnImport->setObjectName(QStringLiteral("btnImport"));
    btnExport = new QPushButton(QStringLiteral("导出 CSV…"), this);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnSave = new QPushButton(QStringLiteral("保存到数据库"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setToolTip(QStringLiteral("所有电脑在下次选择该车间时使用这份平面图"));
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton* b : {btnImport, btnExport, btnSave})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    lbMessage = new QLabel(this);
    MakePlainLabel(lbMessage);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    lbMessage->setWordWrap(true);
    lbMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lbMessage);
    auto* images = new QHBoxLayout();
    imgTemp = new QLabel(this);
    imgTemp->setObjectName(QStringLiteral("imgPlanTemp"));
    imgHum = new QLabel(this);
    imgHum->setObjectName(QStringLiteral("imgPlanHum"));
    for (QLabel* img : {imgTemp, imgHum}) {
        img->setMinimumSize(200, kPreviewHeight);
        img->setAlignment(Qt::AlignCenter);
        images->addWidget(img);
    }
    layout->addLayout(images, 1);

    connect(btnImport, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("导入车间 %1 的平面图").arg(PrintableText(FWorkroom)),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStringLiteral("平面图 (*.csv);;所有文件 (*)"));
        // An empty path means the file dialog was cancelled.
        if (!path.isEmpty())
            ImportFile(path);
    });
    connect(btnExport, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("导出车间 %1 的平面图").arg(PrintableText(FWorkroom)),
            QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                .filePath(QStringLiteral("%1平面图.csv").arg(FWorkroom)),
            QStringLiteral("平面图 (*.csv)"));
        if (!path.isEmpty())
            ExportFile(path);
    });
    connect(btnSave, &QPushButton::clicked, this, [this] { SaveImported(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    ShowState();
    if (FSource != TPlanSource::None) {
        // The plan in use, drawn with the readings of the window's time.
        RequestPreview(FCurrent);
    } else {
        Say(QStringLiteral("车间 %1 还没有平面图。平面图文件是 CSV（UTF-8）：第一行 "
                           "room,宽,长,左排横向位置,右排横向位置，"
                           "然后每台机台一行 机台号,L 或 R,沿车间的位置，单位都是毫米；两排机台逐对相对，"
                           "位置逐台递增。")
                .arg(FWorkroom),
            false);
    }
    resize(900, 640);
}

// A preview or save still under way is not handed back to a window that is gone: its channel
// goes with it.
TfmPlan::~TfmPlan() = default;

// Works out the state line and the buttons afresh from FSource, FImported and FBusy, so it has to
// be called after a change to one of them.
void TfmPlan::ShowState() {
    QString state;
    switch (FSource) {
    case TPlanSource::Stored:
        state = QStringLiteral("现用：数据库中的第 %1 版（%2 保存），%3 台机台")
                    .arg(FCurrent.Revision)
                    .arg(FCurrent.SavedBy)
                    .arg(FCurrent.Machines.size());
        break;
    case TPlanSource::BuiltIn:
        state = QStringLiteral("现用：程序内置的平面图，%1 台机台").arg(FCurrent.Machines.size());
        break;
    case TPlanSource::None:
        state = QStringLiteral("现用：没有平面图");
        break;
    }
    if (FImported)
        state += QStringLiteral("；预览：导入的平面图，%1 台机台，尚未保存").arg(FImported->Machines.size());
    SetPlainText(lbState, state, true);
    // Export depends on the plan in use, not on the import: it stays possible while an unsaved
    // import is previewed.
    btnExport->setEnabled(FSource != TPlanSource::None && !FBusy);
    btnSave->setEnabled(FImported != nullptr && !FBusy);
    btnImport->setEnabled(!FBusy);
}

void TfmPlan::Say(const QString& Text, bool Error) {
    QPalette p = lbMessage->palette();
    // The normal colour comes from the dialog's palette, not the label's own, which may still hold
    // the red of an earlier error.
    p.setColor(QPalette::WindowText, Error ? QColor(200, 0, 0) : palette().color(QPalette::WindowText));
    lbMessage->setPalette(p);
    SetPlainText(lbMessage, PrintableLines(Text));
}

// Keeps the height fixed and scales the width by the room's proportions: a room 30000 wide and
// 40000 long gives 440 * 30000 / 40000 = 330. A length of zero avoids the division and gives 220.
QSize TfmPlan::PreviewSize() const {
    const TRoomPlan& plan = FImported ? *FImported : FCurrent;
    const int h = kPreviewHeight;
    const int w =
        plan.Length > 0 ? static_cast<int>(static_cast<double>(h) * plan.Width / plan.Length) : h / 2;
    // Very narrow or wide rooms give up their true proportions here: a square room would come to
    // 440 and is held at 420.
    return QSize(std::clamp(w, 220, 420), h);
}

// With null Rows no readings are applied and the plan is still drawn, which is how a failed read
// is shown.
void TfmPlan::DrawPreview(const TReadingRows* Rows) {
    if (Rows)
        FPreview->ApplyReadings(FTime, *Rows);
    // At the size the preview's plan was built for.
    const QSize size(FPreview->GridWidth, FPreview->GridHeight);
    QImage temp(size, QImage::Format_RGB32), hum(size, QImage::Format_RGB32);
    DrawView(*FPreview, FScales, FOptions, temp, hum, FWorkroom, FTime);
    imgTemp->setPixmap(QPixmap::fromImage(temp));
    imgHum->setPixmap(QPixmap::fromImage(hum));
}

// The file is read into a local plan first, so a failure leaves FImported and the preview as they
// were, including an earlier import.
void TfmPlan::ImportFile(const QString& Path) {
    TRoomPlan plan;
    try {
        plan = ReadPlanFile(Path, FWorkroom);
    } catch (const std::exception& e) {
        Say(QString::fromUtf8(e.what()) + QStringLiteral("\n没有导入：现用的平面图不变。"), true);
        return;
    }
    // Set before RequestPreview, because PreviewSize and ShowState look at FImported; otherwise
    // the picture would take the proportions of the plan in use.
    FImported = std::make_unique<TRoomPlan>(plan);
    RequestPreview(plan);
}

void TfmPlan::RequestPreview(const TRoomPlan& Plan) {
    const TRoomPlan plan = Plan;
    const QSize size = PreviewSize();
    // Must come before the request below, which takes its machine list from FPreview.
    FPreview->SetPlan(plan, size.width(), size.height());
    FBusy = true;
    ShowState();
    Say(QStringLiteral("正在读取 %1 台机台的读数…").arg(plan.Machines.size()), false);
    auto rows = std::make_shared<TReadingRows>();
    auto silent = std::make_shared<QStringList>();
    // The query part captures values and shared results but not the dialog, so it reads no member
    // while the window goes on. The completion picks up rows and silent from the same shared
    // objects.
    FChannel->Request(
        [rows, silent, plan, machines = FPreview->QuotedMachineList(),
         time = FTime](TSQLTransaction& Transaction) {
            *silent = PlanStore::MachinesWithoutReadings(Transaction, plan);
            *rows = PlantDb::ReadingsAverages(Transaction, machines, time);
        },
        [this, rows, silent, plan](const QString& Error, bool /*Lost*/) {
            FBusy = false;
            ShowState();
            QString text =
                (FImported ? QStringLiteral(
                                 "平面图可用：%1 台机台，房间 %2 × %3 mm。请检查预览，然后“保存到数据库”。")
                           : QStringLiteral("现用的平面图：%1 台机台，房间 %2 × %3 mm。"))
                    .arg(plan.Machines.size())
                    .arg(plan.Width)
                    .arg(plan.Length);
            // A failed read does not reject the plan: it is drawn without readings, and an import
            // can still be saved.
            if (!Error.isEmpty()) {
                DrawPreview(nullptr);
                Say(text + QStringLiteral("\n读数读取失败，预览中没有温湿度：%1").arg(Error), true);
            } else {
                DrawPreview(rows.get());
                if (!silent->isEmpty())
                    text += QLatin1Char('\n') + PlanStore::NoReadingsWarning(*silent);
                // Machines without readings turn the message red as a warning, but saving stays
                // enabled.
                Say(text, !silent->isEmpty());
            }
        });
}

// Writes FCurrent, even while an import is on show.
void TfmPlan::ExportFile(const QString& Path) {
    if (FSource == TPlanSource::None)
        return;
    try {
        SaveFileSafely(Path, PlanFileText(FCurrent));
        Say(QStringLiteral("现用的平面图已写入 %1").arg(QDir::toNativeSeparators(Path)), false);
    } catch (const std::exception& e) {
        Say(QString::fromUtf8(e.what()), true);
    }
}

void TfmPlan::SaveImported() {
    if (!FImported || FBusy)
        return;
    FBusy = true;
    ShowState();
    Say(QStringLiteral("正在保存…"), false);
    // Shared rather than copied into each part: the completion reads Revision from the very object
    // that Save was given.
    auto plan = std::make_shared<TRoomPlan>(*FImported);
    auto stored = std::make_shared<bool>(false);
    FChannel->Request(
        [plan, stored, by = OsUserName()](TSQLTransaction& Transaction) {
            *stored = PlanStore::Save(Transaction, *plan, by);
        },
        [this, plan, stored](const QString& Error, bool /*Lost*/) {
            FBusy = false;
            // FImported is kept on failure, so the save button comes back and the user can try
            // again.
            if (!Error.isEmpty()) {
                ShowState();
                Say(QStringLiteral("平面图没有保存（数据库中的平面图不变）：%1").arg(Error), true);
                return;
            }
            // Done even if no new revision was written, since the plan then equals the stored one.
            // Dropping FImported before ShowState disables saving and removes the unsaved note.
            FCurrent = *plan;
            FSource = TPlanSource::Stored;
            FImported.reset();
            ShowState();
            Say(*stored ? QStringLiteral("已保存为第 %1 版。关闭本窗口后按新平面图重画。").arg(plan->Revision)
                        : QStringLiteral("与数据库中的第 %1 版相同，没有保存新的版本。").arg(plan->Revision),
                false);
            // Emitted last, when the dialog's own state already matches the plan it hands out.
            Q_EMIT Saved(*plan);
        });
}
