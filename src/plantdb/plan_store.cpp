#include "plantdb/plan_store.h"

#include "model/work_room_layout.h"
#include "plantdb/in_transaction.h"
#include "plantdb/missing_tables.h"
#include "sql/sql_db.h"
#include "support/exception.h"
#include "support/printable_text.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

const QString kCreatePlans = QStringLiteral(
    "create table if not exists workroom_plans ("
    "workroom varchar(50) not null primary key, revision int not null, saved_by varchar(64) not null, "
    "saved_at datetime not null, room_width int not null, room_length int not null, "
    "left_row_x int not null, right_row_x int not null) default character set utf8mb4");
// saved_by's width in both tables' definitions.
constexpr qsizetype kMaxSavedByChars = 64;

const QString kCreateMachines = QStringLiteral(
    "create table if not exists workroom_plan_machines ("
    "workroom varchar(50) not null, machine_num varchar(20) not null, left_row tinyint not null, "
    "position int not null, primary key (workroom, machine_num)) default character set utf8mb4");

// One try of Save, in one transaction: the next revision, the plan's rows, the commit; any
// failure rolls back. Refuse raises the refusal it is given. False, and nothing written, when
// the plan stored is the same.
bool SaveOnce(TSQLTransaction& Transaction, TRoomPlan& Plan, const QString& By,
              const std::function<void(const QString&)>& Refuse) {
    // The plan stored already, machine for machine: nothing new to store.
    if (TRoomPlan stored; PlanStore::Load(Transaction, Plan.Workroom, stored) && stored == Plan) {
        Plan.Revision = stored.Revision;
        Plan.SavedBy = stored.SavedBy;
        return false;
    }
    const int32_t stored = PlanStore::StoredRevision(Transaction, Plan.Workroom);
    // The next revision must be greater than every one before it: at the column's largest value
    // it would wrap below zero, and no client would take the plan stored as a plan.
    if (stored >= std::numeric_limits<int32_t>::max())
        Refuse(QStringLiteral("版本号已到上限 %1；请系统管理员检查表 workroom_plans 中该车间的 revision")
                   .arg(stored));
    const int32_t revision = std::max(stored, 0) + 1;
    try {
        TSQLQuery q(&Transaction);
        const auto exec = [&](const QString& Sql, const std::function<void(TSQLQuery&)>& Bind) {
            q.SetSQL(Sql);
            Bind(q);
            q.ExecSQL();
        };
        exec(QStringLiteral("delete from workroom_plan_machines where workroom = :w"),
             [&](TSQLQuery& Q) { Q.ParamByName(QStringLiteral("w")).SetAsString(Plan.Workroom); });
        exec(QStringLiteral("delete from workroom_plans where workroom = :w"),
             [&](TSQLQuery& Q) { Q.ParamByName(QStringLiteral("w")).SetAsString(Plan.Workroom); });
        exec(QStringLiteral(
                 "insert into workroom_plans (workroom, revision, saved_by, saved_at, room_width, "
                 "room_length, left_row_x, right_row_x) values (:w, :r, :b, :t, :rw, :rl, :lx, :rx)"),
             [&](TSQLQuery& Q) {
                 Q.ParamByName(QStringLiteral("w")).SetAsString(Plan.Workroom);
                 Q.ParamByName(QStringLiteral("r")).SetAsInteger(revision);
                 Q.ParamByName(QStringLiteral("b")).SetAsString(By);
                 Q.ParamByName(QStringLiteral("t"))
                     .SetAsDateTime(QDateTimeToDateTime(QDateTime::currentDateTime()));
                 Q.ParamByName(QStringLiteral("rw")).SetAsInteger(Plan.Width);
                 Q.ParamByName(QStringLiteral("rl")).SetAsInteger(Plan.Length);
                 Q.ParamByName(QStringLiteral("lx")).SetAsInteger(Plan.LeftX);
                 Q.ParamByName(QStringLiteral("rx")).SetAsInteger(Plan.RightX);
             });
        for (const TPlanMachine& m : Plan.Machines)
            exec(QStringLiteral(
                     "insert into workroom_plan_machines (workroom, machine_num, left_row, position) "
                     "values (:w, :m, :l, :p)"),
                 [&](TSQLQuery& Q) {
                     Q.ParamByName(QStringLiteral("w")).SetAsString(Plan.Workroom);
                     Q.ParamByName(QStringLiteral("m")).SetAsString(m.Name.trimmed());
                     Q.ParamByName(QStringLiteral("l")).SetAsInteger(m.LeftRow ? 1 : 0);
                     Q.ParamByName(QStringLiteral("p")).SetAsInteger(m.Y);
                 });
        Transaction.Commit();
    } catch (...) {
        // Nothing of a plan that failed half way may stay.
        try {
            Transaction.Rollback();
        } catch (const Exception&) {
            // The connection is gone; the server drops the transaction with it.
        }
        throw;
    }
    Plan.Revision = revision;
    Plan.SavedBy = By;
    return true;
}

} // namespace

namespace PlanStore {

void CreateTables(TSQLTransaction& Transaction) {
    CreateMissingTables(Transaction, {{QStringLiteral("workroom_plans"), kCreatePlans},
                                      {QStringLiteral("workroom_plan_machines"), kCreateMachines}});
}

QStringList StoredWorkrooms(TSQLTransaction& Transaction) {
    TSQLQuery q(&Transaction);
    q.Options = TSQLQueryOption::sqoAutoCommit | TSQLQueryOption::sqoKeepOpenOnCommit;
    q.ReadOnly = true;
    q.SetSQL(QStringLiteral("select workroom from workroom_plans order by workroom"));
    try {
        q.Open();
    } catch (const ESQLError& e) {
        if (MissingTable(e))
            return {};
        throw;
    }
    QStringList names;
    for (; !q.Eof(); q.Next())
        names.append(q.AsString(0));
    return names;
}

int32_t StoredRevision(TSQLTransaction& Transaction, const QString& Workroom) {
    TSQLQuery q(&Transaction);
    q.Options = static_cast<uint32_t>(TSQLQueryOption::sqoAutoCommit);
    q.ReadOnly = true;
    q.SetSQL(QStringLiteral("select revision from workroom_plans where workroom = :w"));
    q.ParamByName(QStringLiteral("w")).SetAsString(Workroom);
    try {
        q.Open();
    } catch (const ESQLError& e) {
        if (MissingTable(e))
            return 0;
        throw;
    }
    return q.IsEmpty() ? 0 : static_cast<int32_t>(q.AsInteger(0));
}

bool Load(TSQLTransaction& Transaction, const QString& Workroom, TRoomPlan& Plan) {
    TSQLQuery q(&Transaction);
    q.Options = TSQLQueryOption::sqoAutoCommit | TSQLQueryOption::sqoKeepOpenOnCommit;
    q.ReadOnly = true;
    q.SetSQL(QStringLiteral("select revision, saved_by, room_width, room_length, left_row_x, right_row_x "
                            "from workroom_plans where workroom = :w"));
    q.ParamByName(QStringLiteral("w")).SetAsString(Workroom);
    try {
        q.Open();
    } catch (const ESQLError& e) {
        if (MissingTable(e))
            return false;
        throw;
    }
    if (q.IsEmpty())
        return false;
    TRoomPlan plan;
    plan.Workroom = Workroom;
    plan.Revision = static_cast<int32_t>(q.AsInteger(0));
    plan.SavedBy = q.AsString(1);
    plan.Width = static_cast<int32_t>(q.AsInteger(2));
    plan.Length = static_cast<int32_t>(q.AsInteger(3));
    plan.LeftX = static_cast<int32_t>(q.AsInteger(4));
    plan.RightX = static_cast<int32_t>(q.AsInteger(5));
    q.Close();
    // One row past the limit is enough to refuse the plan: a table holding a million rows for a
    // workroom is not read whole.
    q.SetSQL(QStringLiteral("select machine_num, left_row, position from workroom_plan_machines "
                            "where workroom = :w order by left_row desc, position, machine_num limit %1")
                 .arg(kMaxPlanMachines + 1));
    q.ParamByName(QStringLiteral("w")).SetAsString(Workroom);
    try {
        q.Open();
    } catch (const ESQLError& e) {
        // The plans' table without its machines' table: said as the table to create.
        if (MissingTable(e))
            throw Exception(
                QStringLiteral(
                    "数据库中有表 workroom_plans，却缺少表 workroom_plan_machines（平面图的机台），"
                    "车间 %1 的平面图无法读取：请系统管理员用 tools/schema.sql 创建它")
                    .arg(PrintableText(Workroom)));
        throw;
    }
    for (; !q.Eof(); q.Next())
        plan.Machines.push_back(
            {q.AsString(0).trimmed(), q.AsInteger(1) != 0, static_cast<int32_t>(q.AsInteger(2))});
    q.Close();
    if (plan.Machines.size() > static_cast<size_t>(kMaxPlanMachines)) {
        q.SetSQL(QStringLiteral("select count(*) from workroom_plan_machines where workroom = :w"));
        q.ParamByName(QStringLiteral("w")).SetAsString(Workroom);
        q.Open();
        throw Exception(
            QStringLiteral("车间 %1 存储的平面图有 %2 台机台，超过每个平面图最多 %3 台的上限，不能使用；"
                           "请系统管理员检查表 workroom_plan_machines")
                .arg(PrintableText(Workroom))
                .arg(q.AsInteger(0))
                .arg(kMaxPlanMachines));
    }
    Plan = std::move(plan);
    return true;
}

TPlanSource Find(TSQLTransaction& Transaction, const QString& Workroom, TRoomPlan& Plan,
                 const TRoomPlan* Known) {
    const int32_t stored = StoredRevision(Transaction, Workroom);
    if (stored > 0 && Known && Known->Workroom == Workroom && Known->Revision == stored) {
        Plan = *Known;
        return TPlanSource::Stored;
    }
    // A plan removed between the two statements leaves the built-in one (or none).
    if (stored > 0 && Load(Transaction, Workroom, Plan))
        return TPlanSource::Stored;
    if (BuiltInPlan(Workroom, Plan))
        return TPlanSource::BuiltIn;
    Plan = TRoomPlan();
    Plan.Workroom = Workroom;
    return TPlanSource::None;
}

bool Save(TSQLTransaction& Transaction, TRoomPlan& Plan, const QString& By) {
    const auto refuse = [&Plan](const QString& Why) {
        throw Exception(
            QStringLiteral("车间 %1 的平面图没有保存：%2").arg(PrintableText(Plan.Workroom), Why));
    };
    if (const QString refusal = PlanRefusal(Plan); !refusal.isEmpty())
        refuse(refusal);
    // Who saved it is shown on one line and written into the plan's file: checked as a machine
    // number is, and as long as the column takes.
    if (const QString bad = ForbiddenCharacter(By); !bad.isEmpty())
        refuse(QStringLiteral("保存者 %1 含有不允许的字符%2").arg(PrintableText(By, kShownValueChars), bad));
    if (By.size() > kMaxSavedByChars)
        refuse(QStringLiteral("保存者 %1 超过 %2 个字符")
                   .arg(PrintableText(By, kShownValueChars))
                   .arg(kMaxSavedByChars));
    // Creating a table ends a transaction: done before this one starts.
    CreateTables(Transaction);
    // Two PCs saving plans at once may deadlock on the machines' index: the server then rolls
    // one back and asks for it to be tried again, which it is, a few times.
    constexpr unsigned kDeadlock = 1213;
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        try {
            return SaveOnce(Transaction, Plan, By, refuse);
        } catch (const ESQLError& e) {
            if (e.Code != kDeadlock || attempt == kAttempts)
                throw;
        }
    }
}

QStringList MachinesWithoutReadings(TSQLTransaction& Transaction, const TRoomPlan& Plan) {
    QStringList names;
    for (const TPlanMachine& m : Plan.Machines)
        names.append(m.Name.trimmed());
    if (names.isEmpty())
        return names;
    TSQLQuery q(&Transaction);
    q.Options = static_cast<uint32_t>(TSQLQueryOption::sqoAutoCommit);
    q.ReadOnly = true;
    // One index dive per machine (machine_num, rec_time).
    q.SetSQL(QStringLiteral("select distinct machine_num from machine_running_rec where machine_num in (") +
             QuotedMachineNumbers(names) + QStringLiteral(")"));
    q.Open();
    QSet<QString> found;
    for (; !q.Eof(); q.Next())
        found.insert(TWorkRoomMachineLayout::MachineNumberKey(q.AsString(0)));
    QStringList missing;
    for (const QString& name : names)
        if (!found.contains(TWorkRoomMachineLayout::MachineNumberKey(name)))
            missing.append(name);
    return missing;
}

QString NoReadingsWarning(const QStringList& Machines) {
    return QStringLiteral("警告：%1 台机台没有任何读数（机台号是否有误？）：%2")
        .arg(Machines.size())
        .arg(Machines.join(QStringLiteral("，")));
}

} // namespace PlanStore
