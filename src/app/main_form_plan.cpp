// The main window's floor plans: what the panes say without one, and for an administrator the
// plan window that imports, previews, saves and exports them (the session finds the chosen
// workroom's plan).

#include "app/main_form.h"
#include "app/plan_form.h"
#include "app/report_form.h"
#include "data/dm.h"
#include "data/query_worker.h"
#include "model/work_room_layout.h"
#include "session/floor_session.h"
#include "support/app_cfg.h"
#include "support/run_log.h"
#include "view/view_renderer.h"

#include "app/application.h"
#include "app/date_time_picker.h"
#include "support/message_box.h"
#include "support/plant_clock.h"
#include "support/printable_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>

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
    auto* form =
        new TfmPlan(this, FDM.Worker(), *this, FieldOptions(true, false), CurrentWorkroom(),
                    FSession->PlanKnownFor(CurrentWorkroom()) ? FSession->Plan() : TRoomPlan(),
                    FSession->PlanKnownFor(CurrentWorkroom()) ? FSession->PlanSource() : TPlanSource::None,
                    FSession->DrawnTime() != 0 ? FSession->DrawnTime() : dtpFrom->DateTime());
    form->setAttribute(Qt::WA_DeleteOnClose);
    connect(form, &TfmPlan::Saved, this,
            [this](const TRoomPlan& Plan) { RunReporting([&] { PlanSaved(Plan); }); });
    connect(form, &QDialog::finished, this, [this] {
        RunReporting([&] {
            // A plan saved: drawn with it now.
            if (!FSession->PlanKnownFor(CurrentWorkroom()) && cbxWorkrooms->currentIndex() >= 0)
                DrawFields(FSession->DrawnTime() != 0 ? FSession->DrawnTime() : dtpFrom->DateTime(), true,
                           false);
        });
    });
    form->open();
}

void TfmMain::PlanSaved(const TRoomPlan& Plan) {
    LogInfo(QStringLiteral("车间 %1 的平面图已保存：%2 台机台，第 %3 版")
                .arg(PrintableText(Plan.Workroom))
                .arg(Plan.Machines.size())
                .arg(Plan.Revision));
    // Found again (the revision just saved), and drawn with it once the plan window is closed.
    FSession->PlanSaved(Plan);
}

void TfmMain::sbtReportClick() {
    if (cbxWorkrooms->currentIndex() < 0 || AnimationRunning())
        return;
    // The report is drawn with the chosen workroom's plan, found by its drawing.
    if (!FSession->PlanKnownFor(CurrentWorkroom()) || FSession->Plan().Machines.empty())
        throw Exception(NoPlanText(CurrentWorkroom()));
    // The report reads through a channel of its own: the window's work goes on meanwhile.
    auto* form = new TfmReport(this, FDM.Worker(), FSession->Plan(), PlantNow());
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->open();
}
