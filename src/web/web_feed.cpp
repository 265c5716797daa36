/*
 * Reads the plant on a timer over one connection and publishes each result as a snapshot that is
 * not changed afterwards. Read builds a new plant, ReadRoom fills each workroom and reuses what
 * the previous read found, and Publish swaps the shared pointer under FLock, so Plant never waits
 * for the database. ReadHistory queues onto the same thread and takes turns with the timer's
 * reads. Until Start moves the worker there, ReadOnce and ReadHistory work on the caller's thread.
 */
#include "web/web_feed.h"

#include "model/machine_history.h"
#include "plantdb/alarm_store.h"
#include "plantdb/plan_store.h"
#include "plantdb/plant_db.h"
#include "service/plant_watch.h"
#include "sql/sql_db.h"
#include "support/exception.h"
#include "support/run_log.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <map>

// The feed's work, on its thread: the connection is made there and used only there.
class TWebFeed::TWorker : public QObject {
public:
    TWorker(TWebFeed& Feed, const TSQLConnection& Server)
        : FFeed(Feed), FConnection(std::make_unique<TSQLConnection>(QStringLiteral("WebDB"))),
          FTransaction(FConnection.get()) {
        FConnection->TakeSettingsOf(Server);
        // As a child of the worker the timer moves with it in moveToThread and fires on the feed's
        // thread.
        FTimer.setParent(this);
        connect(&FTimer, &QTimer::timeout, this, [this] { Read(); });
    }
    ~TWorker() override {
        try {
            FConnection->Close();
        } catch (...) {
        }
    }

    // Must run on the worker's own thread, as a QTimer can only be started from the thread it
    // lives in.
    void Start(int Seconds) {
        Read();
        FTimer.start(Seconds * 1000);
    }

    // One read of the whole plant; published whole, or the last snapshot marked with the error.
    void Read() {
        auto plant = std::make_shared<TWebPlant>();
        plant->StaleMinutes = FFeed.FSettings.StaleMinutes;
        try {
            Open();
            plant->ReadAt = PlantDb::ServerNow(FTransaction);
            const QStringList names = FFeed.FSettings.Workrooms ? FFeed.FSettings.Workrooms(FTransaction)
                                                                : PlantWorkrooms(FTransaction);
            for (const QString& name : names)
                plant->Rooms.push_back(ReadRoom(name));
            plant->Alarms = AlarmStore::Open(FTransaction);
            // FFailing lets an outage be logged once when it begins and once when it ends, not at
            // each read.
            if (FFailing)
                LogInfo(QStringLiteral("网页：又能读取数据库了"));
            FFailing = false;
            FFeed.Publish(std::move(plant));
        } catch (const std::exception& e) {
            const QString error = QString::fromUtf8(e.what());
            if (!FFailing)
                LogError(QStringLiteral("网页：读取数据库失败（网页显示上次读到的数据）：%1").arg(error));
            FFailing = true;
            // Closed so that the next Read connects afresh through Open. An error while closing is
            // dropped, as the first one is already logged.
            try {
                FConnection->Close();
            } catch (...) {
            }
            // The published snapshot is const and may be in use by a page, so the error goes on a
            // copy; its rooms, alarms and ReadAt stay those of the last good read.
            auto kept = std::make_shared<TWebPlant>(*FFeed.Plant());
            kept->Error = error;
            FFeed.Publish(std::move(kept));
        }
    }

    std::shared_ptr<const TMachineHistory> History(const QString& Machine, TDateTime From, TDateTime To) {
        Open();
        return std::make_shared<const TMachineHistory>(
            PlantDb::MachineHistory(FTransaction, Machine, From, To));
    }

private:
    void Open() {
        if (!FConnection->Connected())
            FConnection->Open();
    }

    std::shared_ptr<const TWebRoom> ReadRoom(const QString& Name) {
        auto room = std::make_shared<TWebRoom>();
        room->Workroom = Name;
        // The previous read of this workroom; FRooms keeps it alive until its entry is replaced at
        // the end.
        const auto known = FRooms.find(Name);
        const TWebRoom* before = known != FRooms.end() ? known->second.get() : nullptr;
        try {
            room->HasPlan =
                PlanStore::Find(FTransaction, Name, room->Plan,
                                before && before->HasPlan ? &before->Plan : nullptr) != TPlanSource::None;
            // A stored plan the fields cannot use is said once in the log, and drawn as none.
            if (room->HasPlan)
                if (const QString refusal = PlanRefusal(room->Plan); !refusal.isEmpty())
                    throw Exception(QStringLiteral("平面图不可用：%1").arg(refusal));
            if (room->HasPlan && !room->Plan.Machines.empty()) {
                const PlantDb::TNewestSamples newest =
                    PlantDb::NewestSamples(FTransaction, PlanMachineNames(room->Plan));
                room->NewestSamples = newest.Newest;
                for (const auto& [machine, at] : newest.Newest)
                    room->Newest = std::max(room->Newest, at);
                room->Minute = room->Newest > 0 ? MinuteOf(room->Newest) : 0;
                // A previous read that ended in an error is not reused, since it may have stopped
                // before its rows were filled.
                if (before && before->Minute == room->Minute && before->Plan == room->Plan &&
                    before->Error.isEmpty()) {
                    room->Rows = before->Rows; // the same minute: its readings are known
                    room->Silent = before->Silent;
                    room->Floor = before->Floor;
                    room->Extremes = before->Extremes;
                } else if (room->Minute > 0) {
                    room->Rows = PlantDb::ReadingsAverages(
                        FTransaction, QuotedMachineNumbers(PlanMachineNames(room->Plan)), room->Minute);
                    MeasureWebRoom(*room);
                }
            }
        } catch (const std::exception& e) {
            // A workroom whose plan or readings cannot be read says so; the others go on. A lost
            // connection fails the whole read.
            if (dynamic_cast<const EConnectionLost*>(&e) || FConnection->Lost() || !FConnection->Connected())
                throw;
            room->Error = QString::fromUtf8(e.what());
            if (!before || before->Error != room->Error)
                LogError(QStringLiteral("网页：车间 %1 读取失败：%2").arg(Name, room->Error));
        }
        // A failed room is kept too: the next read compares its error, to log only a changed one.
        FRooms[Name] = room;
        return room;
    }

    TWebFeed& FFeed;
    std::unique_ptr<TSQLConnection> FConnection;
    TSQLTransaction FTransaction;
    QTimer FTimer;
    bool FFailing = false;
    std::map<QString, std::shared_ptr<const TWebRoom>> FRooms; // the last read of each
};

TWebFeed::TWebFeed(const TSQLConnection& Server, TSettings Settings)
    : FSettings(std::move(Settings)), FPlant(std::make_shared<TWebPlant>()) {
    FWorker = new TWorker(*this, Server);
    FThread.setObjectName(QStringLiteral("web feed"));
}

TWebFeed::~TWebFeed() {
    if (FThread.isRunning()) {
        // The worker is deleted on its own thread, where its timer lives. The call waits for a
        // read under way and returns once the worker is gone; only then is the event loop told to
        // quit.
        QMetaObject::invokeMethod(
            FWorker, [this] { delete FWorker; }, Qt::BlockingQueuedConnection);
        FThread.quit();
        FThread.wait();
    } else {
        delete FWorker;
    }
}

void TWebFeed::Start() {
    FWorker->moveToThread(&FThread);
    FThread.start();
    // A setting of 0 or less becomes one second.
    const int seconds = std::max(1, FSettings.ReadSeconds);
    QMetaObject::invokeMethod(
        FWorker, [this, seconds] { FWorker->Start(seconds); }, Qt::QueuedConnection);
}

void TWebFeed::ReadOnce() {
    FWorker->Read();
}

std::shared_ptr<const TWebPlant> TWebFeed::Plant() const {
    QMutexLocker lock(&FLock);
    return FPlant;
}

void TWebFeed::Publish(std::shared_ptr<const TWebPlant> Plant) {
    QMutexLocker lock(&FLock);
    FPlant = std::move(Plant);
}

void TWebFeed::ReadHistory(const QString& Machine, TDateTime From, TDateTime To, QObject* Receiver,
                           THistoryDone Done) {
    // Checked again after the read, which may outlast the receiver. Done is posted even when the
    // read runs on the caller's thread, so it is not called before ReadHistory returns.
    QPointer<QObject> receiver(Receiver);
    const auto read = [this, Machine, From, To, receiver, Done] {
        std::shared_ptr<const TMachineHistory> history;
        QString error;
        try {
            history = FWorker->History(Machine, From, To);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        if (receiver)
            QMetaObject::invokeMethod(
                receiver, [history, error, Done] { Done(history, error); }, Qt::QueuedConnection);
    };
    if (FThread.isRunning())
        QMetaObject::invokeMethod(FWorker, read, Qt::QueuedConnection);
    else
        read();
}
