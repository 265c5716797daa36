/*
 * Lists and edits who gets the plant's messages: the contacts, and for each shift the chain in
 * which they are told. RunRosterCommand accepts exactly one of its three actions, opens the
 * database, makes sure the tables are there and passes the connection to List, SaveContact or
 * SaveShift. A chain is parsed against the stored contacts, so contacts have to be saved before a
 * shift can name them. Both kinds of change are passed on with the acting user and the plant's
 * time.
 */
#include "headless/roster_command.h"

#include "headless/command_options.h"

#include "data/dm.h"
#include "plantdb/roster_store.h"
#include "support/console_text.h"
#include "support/contact_address.h"
#include "support/exception.h"
#include "support/plant_clock.h"
#include "support/printable_text.h"
#include "support/user_session.h"

#include <QCommandLineParser>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {

using Command::Fail;
using Command::OpenAppDb;
using Command::Say;

// The address goes through HookWithoutKey instead of being printed as stored, because this text
// lands on consoles and in captured output. Every form other than ChatText is shown as plain.
QString HookShown(const TContact& C) {
    if (C.Hook.isEmpty())
        return QStringLiteral("—");
    return HookWithoutKey(C.Hook) +
           (C.HookKind == THookKind::ChatText ? QStringLiteral("（chat）") : QStringLiteral("（plain）"));
}

int List(TfmDM& Dm) {
    const std::vector<TContact> contacts = RosterStore::Contacts(Dm.AppDBTran);
    Say(QStringLiteral("联系人（%1）：").arg(contacts.size()));
    for (const TContact& c : contacts)
        Say(QStringLiteral("  %1  邮件 %2  钩子 %3%4")
                .arg(PrintableText(c.Name), c.Mail.isEmpty() ? QStringLiteral("—") : PrintableText(c.Mail),
                     HookShown(c), c.Active ? QString() : QStringLiteral("  已停用")));
    const std::vector<TRosterEntry> roster = RosterStore::Roster(Dm.AppDBTran);
    // Collects each shift start once, in the order the roster first mentions it, so a shift with
    // several entries still prints as one line.
    QList<QTime> shifts;
    for (const TRosterEntry& e : roster)
        if (!shifts.contains(e.ShiftStart))
            shifts.append(e.ShiftStart);
    for (const QTime shift : shifts)
        Say(QStringLiteral("%1 班：%2")
                .arg(shift.toString(QStringLiteral("HH:mm")),
                     PrintableText(ChainText(roster, shift, contacts))
                         .replace(QLatin1Char(';'), QStringLiteral("；"))));
    return 0;
}

int SaveContact(TfmDM& Dm, const QCommandLineParser& Parser) {
    const QString name = Parser.value(QStringLiteral("contact")).trimmed();
    // Id 0 marks a new contact. When a stored contact has exactly this name, case included, its
    // whole record replaces the blank one, so options that are not given keep their stored values.
    TContact contact{0, name, QString(), QString(), THookKind::None, true};
    for (const TContact& c : RosterStore::Contacts(Dm.AppDBTran))
        if (c.Name == name)
            contact = c;
    // Tests whether the option is present, not whether it has a value: --mail= with nothing after
    // it clears the address, while leaving the option out keeps it. --hook works the same way.
    if (Parser.isSet(QStringLiteral("mail")))
        contact.Mail = Parser.value(QStringLiteral("mail")).trimmed();
    if (Parser.isSet(QStringLiteral("hook")))
        contact.Hook = Parser.value(QStringLiteral("hook")).trimmed();
    if (Parser.isSet(QStringLiteral("hook-form"))) {
        const QString form = Parser.value(QStringLiteral("hook-form")).trimmed().toLower();
        if (form == QLatin1String("plain"))
            contact.HookKind = THookKind::Plain;
        else if (form == QLatin1String("chat"))
            contact.HookKind = THookKind::ChatText;
        else
            Fail(QStringLiteral("--hook-form 应为 plain 或 chat，而不是 %1")
                     .arg(PrintableText(form, kShownValueChars)));
    } else if (!contact.Hook.isEmpty() && contact.HookKind == THookKind::None) {
        // A hook without a form gets plain only when none is stored yet. Changing the address of a
        // chat contact with --hook alone therefore keeps the chat form.
        contact.HookKind = THookKind::Plain;
    }
    // Runs after the form is chosen, so a contact without a hook ends with None even if
    // --hook-form was given.
    if (contact.Hook.isEmpty())
        contact.HookKind = THookKind::None;
    // Not carried over from the stored record as mail and hook are: every save sets the contact
    // active unless --inactive is given again.
    contact.Active = !Parser.isSet(QStringLiteral("inactive"));
    const bool added = contact.Id == 0;
    RosterStore::SaveContact(Dm.AppDBTran, contact, TActor::ThisUser(), PlantNow());
    Say(QStringLiteral("联系人 %1 已%2")
            .arg(PrintableText(contact.Name), added ? QStringLiteral("添加") : QStringLiteral("修改")));
    return 0;
}

int SaveShift(TfmDM& Dm, const QCommandLineParser& Parser) {
    const QString shiftText = Parser.value(QStringLiteral("shift")).trimmed();
    // Text that is no time of day, such as 24:00, gives an invalid QTime and is refused below.
    const QTime shift = QTime::fromString(shiftText, QStringLiteral("HH:mm"));
    if (!shift.isValid())
        Fail(QStringLiteral("--shift 应为班次开始的时刻 hh:mm（如 08:00），而不是 %1")
                 .arg(PrintableText(shiftText, kShownValueChars)));
    // Only a missing option is refused here; an empty --chain= goes on to ParseChain.
    if (!Parser.isSet(QStringLiteral("chain")))
        Fail(QStringLiteral("缺少 --chain=…：这个班次依次通知谁？"));
    QString error;
    const QString chain = Parser.value(QStringLiteral("chain"));
    // Problems come back in error, not as an exception, so error must be checked before entries is
    // saved.
    const std::vector<TRosterEntry> entries =
        ParseChain(shift, chain, RosterStore::Contacts(Dm.AppDBTran), &error);
    if (!error.isEmpty())
        Fail(QStringLiteral("--chain：") + error + QStringLiteral("（联系人先用 --contact 添加）"));
    RosterStore::SaveShift(Dm.AppDBTran, shift, entries, TActor::ThisUser(), PlantNow());
    Say(QStringLiteral("%1 班的通知顺序已保存：%2 位")
            .arg(shift.toString(QStringLiteral("HH:mm")))
            .arg(ChainEnd(entries, shift) + 1));
    return 0;
}

} // namespace

bool IsRosterCommandLine(int Argc, char** Argv) {
    return Command::Asks(Argc, Argv, {"--roster", "--contact", "--shift"});
}

int RunRosterCommand(const QStringList& Arguments) {
    try {
        QCommandLineParser parser;
        Command::AddOptions(parser, Command::kRoster);
        Command::Parse(parser, Arguments, QStringLiteral("--roster / --contact / --shift 不能与 --%1 同用"));
        // Adds the three flags as 0 or 1, so the test below refuses none at all as well as two or
        // more.
        const int asked = parser.isSet(QStringLiteral("roster")) + parser.isSet(QStringLiteral("contact")) +
                          parser.isSet(QStringLiteral("shift"));
        if (asked != 1)
            Fail(QStringLiteral("--roster、--contact 与 --shift 一次只能用一个"));
        if (parser.isSet(QStringLiteral("contact")) &&
            parser.value(QStringLiteral("contact")).trimmed().isEmpty())
            Fail(QStringLiteral("缺少联系人的名字：--contact=名字"));
        TfmDM dm;
        OpenAppDb(dm);
        // Runs ahead of every action, the listing included, so it has to tolerate tables that
        // already exist.
        RosterStore::CreateTables(dm.AppDBTran);
        if (parser.isSet(QStringLiteral("roster")))
            return List(dm);
        return parser.isSet(QStringLiteral("contact")) ? SaveContact(dm, parser) : SaveShift(dm, parser);
    } catch (const std::exception& e) {
        return Command::Failed(e);
    }
}
