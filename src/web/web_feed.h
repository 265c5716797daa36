#pragma once
// The web view's reading of the plant: on a thread and a database connection of its own (the
// service's watch keeps its own), every few seconds the plant's workrooms, their plans, each
// machine's newest sample, the readings of each workroom's newest minute (read again only when
// that minute or the plan changes) and the open alarms, published whole as one snapshot. A
// failed read keeps the last snapshot and marks it with the error. A machine's history is read
// on the same thread when a page asks for it.

#include "web/web_state.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

class TSQLConnection;
class TSQLTransaction;
struct TMachineHistory;

// Where the web server gets what it shows: the feed, or a fixed plant in tests and benchmarks.
class TWebSource {
public:
    virtual ~TWebSource() = default;
    // The newest snapshot (never null; empty before the first read). Any thread.
    virtual std::shared_ptr<const TWebPlant> Plant() const = 0;
    using THistoryDone =
        std::function<void(std::shared_ptr<const TMachineHistory> History, const QString& Error)>;
    // Machine's history from From to To; Done on Receiver's thread (nothing when Receiver is gone).
    virtual void ReadHistory(const QString& Machine, TDateTime From, TDateTime To, QObject* Receiver,
                             THistoryDone Done) = 0;
};

class TWebFeed : public TWebSource {
public:
    struct TSettings {
        int ReadSeconds = 10; // the pace of the reads
        int StaleMinutes = 5; // see TWebPlant::StaleMinutes
        // The workrooms shown (by default the plant watch's: the machine list's and the stored
        // plans'); those without any plan are listed without pictures.
        std::function<QStringList(TSQLTransaction&)> Workrooms;
    };
    // Connects with Server's settings (a second connection to the same database).
    TWebFeed(const TSQLConnection& Server, TSettings Settings);
    ~TWebFeed() override;

    // Reads at once, then at the settings' pace.
    void Start();
    std::shared_ptr<const TWebPlant> Plant() const override;
    void ReadHistory(const QString& Machine, TDateTime From, TDateTime To, QObject* Receiver,
                     THistoryDone Done) override;
    // One read now, on the caller's thread (tests; the feed's thread must not be running).
    void ReadOnce();

private:
    class TWorker;
    void Publish(std::shared_ptr<const TWebPlant> Plant);

    TSettings FSettings;
    QThread FThread;
    TWorker* FWorker = nullptr; // lives on FThread
    mutable QMutex FLock;
    std::shared_ptr<const TWebPlant> FPlant;
};
