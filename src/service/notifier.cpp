/*
 * Turns open alarms into messages to the contacts on the roster and follows each one until it is
 * sent, dropped or given up. A step first books the results that came back, then writes down what
 * is newly owed, then groups what is due by contact and channel and gives each group to a pool
 * thread. Those threads only send and append their result to FDone under FLock; the database and
 * the other members belong to the thread that calls Step. What is owed lives in the database,
 * while busy marks, pauses and failure counts live in memory and start empty with a new notifier.
 */
#include "service/notifier.h"

#include "plantdb/alarm_store.h"
#include "service/alarm_message.h"
#include "support/run_log.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// TDateTime counts in days, so a second is a fraction of one.
constexpr double kSecond = 1.0 / 86400;

// Contact 12 on the channel with the value 1 gives "12/1". Busy marks, pauses and failure counts
// hang on this key, so a contact's two channels do not hold each other up.
QString SenderKey(qint64 Contact, RosterStore::TChannel Channel) {
    return QStringLiteral("%1/%2").arg(Contact).arg(static_cast<int>(Channel));
}

// The wait before attempt Attempts + 1: 30 s, doubling, at most 10 min.
double RetryAfter(int Attempts) {
    // The result is in days. One failed attempt gives 30 s, two 60 s, five 480 s; six would give
    // 960 s and are held at 600 s. The max keeps a count of 0 at 30 s as well.
    return std::min(600.0, 30.0 * std::pow(2.0, std::max(0, Attempts - 1))) * kSecond;
}

// One message for the alarms due to one contact on one channel: the alarm's own, or a digest.
struct TComposed {
    // A mail is made from Subject and Text, a web hook's body from Single; Compose fills both with
    // the same words.
    QString Subject, Text;
    TAlarmMessage Single;
    bool Digest = false;
};

// Alarms must not be empty, as its first entry is read in either case. For a digest, Single keeps
// the alarm and step of the first entry given, which is the one owed first, but carries the
// digest's subject and text.
TComposed Compose(const std::vector<std::pair<TAlarm, int>>& Alarms) {
    TComposed c;
    if (Alarms.size() == 1) {
        c.Single = AlarmMessage(Alarms[0].first, Alarms[0].second);
        c.Subject = c.Single.Subject;
        c.Text = c.Single.Text;
        return c;
    }
    c.Digest = true;
    c.Subject = QStringLiteral("【报警】%1 条报警待处理").arg(Alarms.size());
    // The newest first, as the windows tell them.
    std::vector<std::pair<TAlarm, int>> newest = Alarms;
    // Stable, so alarms that started at the same time stay in the order they were owed.
    std::stable_sort(newest.begin(), newest.end(),
                     [](const auto& A, const auto& B) { return A.first.Start > B.first.Start; });
    QStringList lines;
    for (const auto& [alarm, step] : newest)
        lines.append(QStringLiteral("· ") + AlarmMessage(alarm, step).Subject);
    lines.append(QStringLiteral("确认：在 zudazu 窗口点“报警…”，选中报警，点“确认…”"));
    c.Text = lines.join(QLatin1Char('\n'));
    c.Single = AlarmMessage(Alarms[0].first, Alarms[0].second);
    c.Single.Subject = c.Subject;
    c.Single.Text = c.Text;
    return c;
}

} // namespace

TNotifier::TNotifier(TSQLTransaction& Transaction, TSettings Settings)
    : FTransaction(Transaction), FSettings(std::move(Settings)) {
    // At least one thread, whatever the setting says: a pool without threads would never run what
    // it is given.
    FPool.setMaxThreadCount(std::max(1, FSettings.Senders));
    FPool.setObjectName(QStringLiteral("Senders"));
}

TNotifier::~TNotifier() {
    // Must come first: the tasks use this object's lock and list, and only after the last has
    // ended is FDone complete. The Transaction must still be alive here, since Collect writes
    // through it.
    FPool.waitForDone();
    // What the last attempts came to is written, so that the next active service does not send
    // a message again that went out (the service's own alarms wait for that service's steps).
    try {
        // With NoteContacts false Collect uses neither the time nor the open alarms, so 0 and an
        // empty list do. An exception must not leave a destructor, so a failure is only logged.
        TReport report;
        Collect(0, {}, report, false);
    } catch (const std::exception& e) {
        LogWarning(QStringLiteral("报警消息的最后结果没有记下：%1").arg(QString::fromUtf8(e.what())));
    }
}

// True when all attempts have ended in time. Their results still wait in FDone until the next Step
// or the destructor writes them.
bool TNotifier::WaitForSenders(int TimeoutMs) {
    return FPool.waitForDone(TimeoutMs);
}

TNotifier::TReport TNotifier::Step(TDateTime Now) {
    TReport report;
    const std::vector<TAlarm> open = AlarmStore::Open(FTransaction);
    // The contacts as this step's three parts see them, read once.
    FContacts.clear();
    for (const TContact& c : RosterStore::Contacts(FTransaction))
        FContacts[c.Id] = c;
    // The order matters: Collect clears the busy marks, so a receiver whose attempt has ended can
    // be used again in this step, and Owe comes before Hand so that a new alarm's message can
    // leave at once. An alarm that Collect raises is not in open and is first seen by the next
    // step.
    Collect(Now, open, report);
    Owe(Now, open, report);
    Hand(Now, open, report);
    return report;
}

void TNotifier::Owe(TDateTime Now, const std::vector<TAlarm>& Open, TReport& Report) {
    const std::vector<TRosterEntry> roster = RosterStore::Roster(FTransaction);
    if (roster.empty())
        return;
    const std::map<qint64, TContact>& contacts = FContacts;
    const std::map<qint64, TDateTime> first = RosterStore::FirstOwed(FTransaction);
    const std::map<qint64, int> owed = RosterStore::StepsOwed(FTransaction);
    // Owes step Step of the chain to each active contact in it, once per channel that can be used:
    // a contact with a mail address and a hook gets two deliveries, one with neither gets none.
    const auto oweStep = [&](const TAlarm& A, QTime Shift, int Step, TDateTime At) {
        for (const qint64 id : ChainContacts(roster, Shift, Step, A)) {
            const auto c = contacts.find(id);
            if (c == contacts.end() || !c->second.Active)
                continue;
            if (!c->second.Mail.isEmpty() && FSettings.Mail.Configured())
                Report.Owed +=
                    RosterStore::Owe(FTransaction, A.Id, Step, id, RosterStore::TChannel::Mail, At);
            if (!c->second.Hook.isEmpty() && c->second.HookKind != THookKind::None)
                Report.Owed +=
                    RosterStore::Owe(FTransaction, A.Id, Step, id, RosterStore::TChannel::Hook, At);
        }
    };
    for (const TAlarm& a : Open) {
        if (!AlarmWantsMessages(a))
            continue;
        const auto f = first.find(a.Id);
        // Nothing owed for this alarm so far. If no shift is found for Now, nothing is written and
        // the alarm is looked at again in the next step.
        if (f == first.end()) {
            const std::optional<QTime> shift = ShiftAt(roster, Now);
            if (shift)
                oweStep(a, *shift, 0, Now);
            continue;
        }
        // The chain of the shift the first message went to, one place per period.
        const std::optional<QTime> shift = ShiftAt(roster, f->second);
        const std::optional<int> reached = EscalationStep(a, f->second, Now, FSettings.Times);
        if (!shift || !reached)
            continue;
        const int end = ChainEnd(roster, *shift);
        const auto o = owed.find(a.Id);
        // Catches up on steps missed while no notifier ran, each with its own due time. With step
        // 1 owed, step 3 reached and a chain ending at 2, only step 2 is added.
        for (int step = (o == owed.end() ? 0 : o->second) + 1; step <= std::min(*reached, end); ++step)
            oweStep(a, *shift, step, EscalationDue(a, f->second, step, FSettings.Times));
    }
}

void TNotifier::Hand(TDateTime Now, const std::vector<TAlarm>& Open, TReport& Report) {
    // Points into Open, so it is good for this call only; tasks get copies instead.
    std::map<qint64, const TAlarm*> alarms;
    for (const TAlarm& a : Open)
        alarms[a.Id] = &a;
    const std::map<qint64, TContact>& contacts = FContacts;
    // What is due, per contact and channel, in the order it was owed.
    std::map<QString, std::vector<RosterStore::TDelivery>> due;
    for (const RosterStore::TDelivery& d : RosterStore::Due(FTransaction, Now)) {
        const auto a = alarms.find(d.Alarm);
        if (a == alarms.end() || !AlarmWantsMessages(*a->second)) {
            RosterStore::Drop(FTransaction, d.Id, QStringLiteral("报警已确认、已恢复或已搁置，不再发送"));
            ++Report.Dropped;
            continue;
        }
        due[SenderKey(d.Contact, d.Channel)].push_back(d);
    }
    for (auto& [key, deliveries] : due) {
        // A delivery stays due until Collect has noted its attempt, so those under way turn up
        // here again. Without this check they would be sent a second time.
        if (FBusy.value(key))
            continue;
        const auto last = FLastHanded.constFind(key);
        // The deliveries passed over stay due and are grouped anew later. With 60 s and a message
        // handed at 10:00:00, a step at 10:00:50 passes and one at 10:01:05 sends all that has
        // gathered as one.
        if (last != FLastHanded.constEnd() && Now < *last + FSettings.MinSecondsBetween * kSecond)
            continue;
        const RosterStore::TDelivery& head = deliveries.front();
        const auto contact = contacts.find(head.Contact);
        if (contact == contacts.end()) {
            for (const RosterStore::TDelivery& d : deliveries)
                RosterStore::Drop(FTransaction, d.Id, QStringLiteral("联系人已删除"));
            continue;
        }
        std::vector<std::pair<TAlarm, int>> messages;
        std::vector<qint64> ids;
        for (const RosterStore::TDelivery& d : deliveries) {
            messages.push_back({*alarms.at(d.Alarm), d.Step});
            ids.push_back(d.Id);
            // The attempts made before this one; Collect adds the one now starting.
            FAttempts[d.Id] = d.Attempts;
        }
        const TComposed composed = Compose(messages);
        FBusy[key] = true;
        FLastHanded[key] = Now;
        FContactOf[key] = head.Contact;
        ++Report.Handed;
        const TContact to = contact->second;
        const RosterStore::TChannel channel = head.Channel;
        const QString messageId = QStringLiteral("%1.%2.%3.%4@zudazu")
                                      .arg(head.Alarm)
                                      .arg(head.Step)
                                      .arg(head.Contact)
                                      .arg(head.Id);
        const TMailServer mail = FSettings.Mail;
        const THookLimits hooks = FSettings.Hooks;
        // When the attempt ended, on the notifier's clock (a drill's too).
        auto since = std::make_shared<QElapsedTimer>();
        // Started before the task is queued, so the time it waits for a free thread counts towards
        // its end as well.
        since->start();
        // All but this is captured by value: the task runs on after Hand has returned, when its
        // locals are gone and FContacts may have been read anew. It must not touch the database or
        // the notifier's hashes.
        FPool.start([this, key, ids, to, channel, composed, messageId, mail, hooks, since, Now] {
            TSendOutcome result;
            if (channel == RosterStore::TChannel::Mail)
                result = SendMail(mail, to.Mail,
                                  MailBytes(mail.From, to.Mail, composed.Subject, composed.Text,
                                            QDateTime::currentDateTime(), messageId));
            else
                result = PostHook(
                    to.Hook,
                    HookBody(to.HookKind == THookKind::ChatText ? THookForm::ChatText : THookForm::Plain,
                             composed.Single),
                    hooks);
            // Taken only after the network part is over, so Collect does not wait for a slow
            // receiver.
            const QMutexLocker lock(&FLock);
            FDone.push_back({ids, key, result, Now + static_cast<double>(since->elapsed()) / 86400000.0});
        });
    }
}

void TNotifier::Collect(TDateTime Now, const std::vector<TAlarm>& Open, TReport& Report, bool NoteContacts) {
    std::vector<TOutcome> done;
    {
        // The list is swapped out under the lock and worked through without it, so senders can
        // report while the database is written.
        const QMutexLocker lock(&FLock);
        done.swap(FDone);
    }
    for (const TOutcome& o : done) {
        FBusy.remove(o.Key);
        for (const qint64 id : o.Deliveries) {
            const int attempts = FAttempts.take(id) + 1;
            if (o.Result.Ok()) {
                RosterStore::NoteAttempt(FTransaction, id, o.Ended, QString(), std::nullopt);
                ++Report.Sent;
                continue;
            }
            // With MaxAttempts 8 the eighth failure is the last. No next time is then given to
            // NoteAttempt; otherwise the wait counts from the attempt's end, not from this step.
            const bool giveUp = o.Result.Permanent || attempts >= FSettings.MaxAttempts;
            RosterStore::NoteAttempt(FTransaction, id, o.Ended, o.Result.Error,
                                     giveUp ? std::nullopt
                                            : std::optional<TDateTime>(o.Ended + RetryAfter(attempts)));
            ++Report.Failed;
        }
        if (!NoteContacts)
            continue;
        const auto contact = FContacts.find(FContactOf.value(o.Key));
        if (o.Result.Ok()) {
            // Must come before NoteWorking, which takes an entry left in FFailures as a channel
            // still failing.
            FFailures.remove(o.Key);
            if (contact != FContacts.end())
                NoteWorking(contact->second, Now, Open);
            continue;
        }
        Report.Errors.append(o.Result.Error);
        // Counts attempts, not deliveries: a failed digest of five alarms adds 1 here but 5 to
        // Report.Failed.
        const int failures = ++FFailures[o.Key];
        if (contact != FContacts.end() && (failures >= kFailuresForAlarm || o.Result.Permanent))
            Report.ServiceAlarms += NoteFailing(contact->second, Now, failures, Open);
    }
}

bool TNotifier::NoteFailing(const TContact& Contact, TDateTime Now, int Failures,
                            const std::vector<TAlarm>& Open) {
    // The alarm keeps the contact's name, cut to 20 characters, in Machine, so the comparison must
    // cut it the same way. End is 0 while the alarm has not returned; one in that state is reused
    // and only its Peak, the highest number of failures, is raised.
    for (const TAlarm& a : Open)
        if (a.Delivery && a.Machine == Contact.Name.left(20) && a.End == 0) {
            if (Failures > a.Peak)
                AlarmStore::NotePeak(FTransaction, a.Id, Failures, Now);
            return false;
        }
    TAlarm alarm;
    alarm.Workroom = kServiceWorkroom;
    alarm.Machine = Contact.Name.left(20);
    alarm.Delivery = true;
    alarm.Start = Now;
    alarm.Peak = Failures;
    alarm.PeakTime = Now;
    alarm.Bound = kFailuresForAlarm;
    alarm.Priority = TAlarmPriority::High;
    const TAlarmStep step = Raise(alarm, Now);
    if (!AlarmStore::Raise(FTransaction, alarm, *step.Action))
        return false;
    LogError(QStringLiteral("发给 %1 的报警消息一再失败，已作为报警通知各电脑").arg(Contact.Name));
    return true;
}

// FFailures starts empty, so an alarm left open by an earlier notifier is returned by the
// contact's first success if no other channel of it has failed since.
void TNotifier::NoteWorking(const TContact& Contact, TDateTime Now, const std::vector<TAlarm>& Open) {
    // Another channel of the contact still failing keeps the alarm.
    for (auto f = FFailures.constBegin(); f != FFailures.constEnd(); ++f)
        if (FContactOf.value(f.key()) == Contact.Id)
            return;
    for (const TAlarm& a : Open)
        if (a.Delivery && a.Machine == Contact.Name.left(20) && a.End == 0)
            AlarmStore::Act(FTransaction, a.Id, [&](TAlarm& A) { return Return(A, Now, Now); });
}
