// The main window's floor plans: the chosen workroom's plan found on the worker once per choice
// (the one stored for every PC, else the one built in), and for an administrator the plan
// window that imports, previews, saves and exports them.

#include "app/main_form.h"
#include "app/plan_form.h"
#include "app/report_form.h"
#include "data/dm.h"
#include "data/query_worker.h"
#include "model/work_room_layout.h"
#include "support/app_cfg.h"
#include "support/run_log.h"
#include "view/view_renderer.h"

#include "app/application.h"
#include "app/date_time_picker.h"
#include "support/message_box.h"
#include "support/printable_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>

void TfmMain::RequestPlan(TDateTime Time, bool ShowExtremes, bool MarkAllowed) {
    WaitForWorker(
        QStringLiteral("正在读取车间 %1 的平面图…（按 Esc 取消）").arg(PrintableText(CurrentWorkroom())));
    FindPlan(
        [this, Time, ShowExtremes, MarkAllowed] {
            FWaitingForReadings = false;
            DrawFields(Time, ShowExtremes, MarkAllowed);
        },
        [this](const QString& Error, bool Lost) {
            FWaitingForReadings = false;
            DrawingFailed(Error, Lost);
        });
}

void TfmMain::FindPlan(std::function<void()> Found, std::function<void(const QString&, bool)> Failed) {
    const QString workroom = CurrentWorkroom();
    auto plan = std::make_shared<TRoomPlan>();
    auto source = std::make_shared<TPlanSource>(TPlanSource::None);
    const auto known = FStoredPlans.find(workroom);
    auto knownPlan = known == FStoredPlans.end() ? std::shared_ptr<TRoomPlan>()
                                                 : std::make_shared<TRoomPlan>(known->second);
    Channel().Request(
        [plan, source, knownPlan, workroom](TSQLTransaction& Transaction) {
            *source = PlanStore::Find(Transaction, workroom, *plan, knownPlan.get());
        },
        [this, plan, source, workroom, Found = std::move(Found),
         Failed = std::move(Failed)](const QString& Error, bool Lost) {
            if (!AnimationRunning())
                TApplication::SetEscapeHandler(nullptr);
            if (!Error.isEmpty()) {
                Failed(QStringLiteral("车间 %1 的平面图读取失败：%2").arg(PrintableText(workroom), Error),
                       Lost);
                return;
            }
            FPlan = *plan;
            FPlanSource = *source;
            FPlanFor = workroom;
            if (*source == TPlanSource::Stored)
                FStoredPlans[workroom] = *plan;
            else
                FStoredPlans.erase(workroom);
            RunReporting(Found);
        });
}

void TfmMain::UsePlan(TWorkRoomMachineLayout& Layout, QSize Size) const {
    if (FPlanSource == TPlanSource::None)
        Layout.SetNoPlan(Size.width(), Size.height());
    else
        Layout.SetPlan(FPlan, Size.width(), Size.height());
}

QString TfmMain::NoPlanPaneText() const {
    const QString workroom = CurrentWorkroom();
    if (!Admin())
        return NoPlanText(workroom) + QStringLiteral("\n请系统管理员导入平面图");
    return NoPlanText(workroom) +
           QStringLiteral("\n用右上角的“平面图”按钮导入 CSV 平面图，\n或运行 zudazu --import-plan=平面图.csv "
                          "--workroom=%1")
               .arg(workroom);
}

bool TfmMain::Admin() const {
    return sbtUpload->isVisibleTo(this);
}

void TfmMain::sbtPlanClick() {
    if (cbxWorkrooms->currentIndex() < 0 || AnimationRunning())
        return;
    // The plan window asks the worker through a channel of its own: the window's drawings and
    // following go on meanwhile.
    auto* form = new TfmPlan(this, FDM.Worker(), *this, FieldOptions(true, false), CurrentWorkroom(),
                             FPlanFor == CurrentWorkroom() ? FPlan : TRoomPlan(),
                             FPlanFor == CurrentWorkroom() ? FPlanSource : TPlanSource::None,
                             FDrawnTime != 0 ? FDrawnTime : dtpFrom->DateTime());
    form->setAttribute(Qt::WA_DeleteOnClose);
    connect(form, &TfmPlan::Saved, this,
            [this](const TRoomPlan& Plan) { RunReporting([&] { PlanSaved(Plan); }); });
    connect(form, &QDialog::finished, this, [this] {
        RunReporting([&] {
            // A plan saved: drawn with it now.
            if (FPlanFor.isEmpty() && cbxWorkrooms->currentIndex() >= 0)
                DrawFields(FDrawnTime != 0 ? FDrawnTime : dtpFrom->DateTime(), true, false);
        });
    });
    form->open();
}

void TfmMain::PlanSaved(const TRoomPlan& Plan) {
    LogInfo(QStringLiteral("车间 %1 的平面图已保存：%2 台机台，第 %3 版")
                .arg(PrintableText(Plan.Workroom))
                .arg(Plan.Machines.size())
                .arg(Plan.Revision));
    FStoredPlans[Plan.Workroom] = Plan;
    if (Plan.Workroom != CurrentWorkroom())
        return;
    // Found again (the revision just saved), and drawn with it once the plan window is closed.
    FPlanFor.clear();
}

void TfmMain::sbtReportClick() {
    if (cbxWorkrooms->currentIndex() < 0 || AnimationRunning())
        return;
    // The report is drawn with the chosen workroom's plan, found by its drawing.
    if (FPlanFor != CurrentWorkroom() || FPlan.Machines.empty())
        throw Exception(NoPlanText(CurrentWorkroom()));
    // The report reads through a channel of its own: the window's work goes on meanwhile.
    auto* form = new TfmReport(this, FDM.Worker(), FPlan, Now());
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->open();
}
