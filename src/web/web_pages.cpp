/*
 * Builds the web view's pages, its state JSON, its style sheet and its script from a plant
 * snapshot. The page functions, apart from the error page, write their main part and hand it to
 * Page, which adds the head, the bar, the age line and the data attributes the script reads. The
 * script polls the address of the state; when the stamp it gets differs from the page's, it
 * fetches the page again and swaps in the new main part. Page and StateJson must therefore take
 * their stamp from the same WebStamp, for the same room.
 */
#include "web/web_pages.h"

#include "web/html_text.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>

namespace {

// What a page says of a workroom that could not be read: the server's words name the database
// and its host, which stay in the service's log.
const QString kRoomFailed = QStringLiteral("这个车间的数据读取失败，详情见全厂报警服务的日志");

// A time of zero stands for none and gives a dash.
QString TimeText(TDateTime Time) {
    return Time > 0 ? MinuteText(Time) : QStringLiteral("—");
}

// Also written to data-newest. The script's showAge leaves the line alone when it finds this same
// dash, so the two must stay equal.
QString HourMinute(TDateTime Time) {
    return Time > 0 ? DateTimeToQDateTime(Time).toString(QStringLiteral("HH:mm")) : QStringLiteral("—");
}

// "3 分钟前", "2 小时前", "刚刚".
QString AgeText(double Minutes) {
    // Fractions are cut, not rounded: 119.9 minutes gives "119 分钟前", 120 gives "2 小时前" and 2880
    // gives "2 天前". ageText in WebScript has the same limits; change both together, or the line
    // changes its wording once the script takes over.
    if (Minutes < 1)
        return QStringLiteral("刚刚");
    if (Minutes < 120)
        return QStringLiteral("%1 分钟前").arg(static_cast<int>(Minutes));
    if (Minutes < 48 * 60)
        return QStringLiteral("%1 小时前").arg(static_cast<int>(Minutes / 60));
    return QStringLiteral("%1 天前").arg(static_cast<int>(Minutes / 1440));
}

// Percent-encoding leaves no quote, ampersand or angle bracket, so callers put the link into an
// href without Html.
QString RoomLink(const QString& Workroom) {
    return QStringLiteral("/workroom?w=") + UrlPart(Workroom);
}

QString MachineLink(const QString& Machine) {
    return QStringLiteral("/machine?m=") + UrlPart(Machine);
}

// Part of the picture addresses and of the stamp. A new minute gives a new address, so the browser
// asks for the new picture instead of showing the one it holds.
QString StampPart(TDateTime Minute) {
    return Minute > 0 ? DateTimeToQDateTime(Minute).toString(QStringLiteral("yyyyMMddHHmm"))
                      : QStringLiteral("0");
}

// The result is already written for an attribute, with its ampersands as entities; running it
// through Html would escape them twice. Relative humidity and no marking are the defaults and add
// nothing to the address, so one picture has one address.
QString PictureLink(const TWebRoom& Room, int SizeClass, TWebPictureMode Mode) {
    QString link = QStringLiteral("/view.png?w=%1&amp;s=%2&amp;t=%3")
                       .arg(UrlPart(Room.Workroom))
                       .arg(SizeClass)
                       .arg(StampPart(Room.Minute));
    if (!Mode.Relative)
        link += QStringLiteral("&amp;h=abs");
    if (Mode.Mark)
        link += QStringLiteral("&amp;mark=1");
    return link;
}

// How old a page's data is: its room's newest sample, or the plant's newest; stale when the
// feed has stopped or the database cannot be read.
struct TPageAge {
    // Starts as no data and stale, until PageAge fills it in.
    TDateTime Newest = 0;
    double Minutes = 0;
    bool Stale = true;
};
TPageAge PageAge(const TWebPlant& Plant, const TWebRoom* Room) {
    TPageAge a;
    // With no room given, the newest sample of all rooms counts, so one workroom still delivering
    // keeps the whole plant's age low. Without any rooms it stays 0.
    if (Room)
        a.Newest = Room->Newest;
    else
        for (const auto& r : Plant.Rooms)
            a.Newest = std::max(a.Newest, r->Newest);
    a.Minutes = Plant.AgeMinutes(a.Newest);
    a.Stale = Plant.Stale(a.Newest);
    return a;
}

// The age line of a page: the newest sample's minute, how old it is, amber when stopped; the
// script keeps it current from the page's data-age (seconds at the page's making).
QString AgeLine(const TWebPlant& Plant, const TWebRoom* Room) {
    const TPageAge age = PageAge(Plant, Room);
    QString text = age.Newest > 0
                       ? QStringLiteral("数据 %1（%2）").arg(HourMinute(age.Newest), AgeText(age.Minutes))
                       : QStringLiteral("没有数据");
    // An unreadable database is named before stopped data, as it is the likelier cause of the age.
    // With no sample at all the text already says so and "stopped" is not added, though the line
    // may still get the stale class.
    if (!Plant.Error.isEmpty())
        text += QStringLiteral("　数据库读不到，显示的是上次读到的");
    else if (age.Stale && age.Newest > 0)
        text += QStringLiteral("　数据已停止");
    return QStringLiteral("<span id=\"age\" class=\"age%1\" data-newest=\"%2\">%3</span>")
        .arg(age.Stale ? QStringLiteral(" stale") : QString(), HourMinute(age.Newest), Html(text));
}

// Takes the title as plain text and escapes it here. The refresh inside noscript reloads the page
// each minute in a browser without scripts, where nothing polls.
QString Head(const QString& Title) {
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>%1</title><link rel=\"stylesheet\" href=\"/static/style.css\">"
                          "<script src=\"/static/app.js\" defer></script>"
                          "<noscript><meta http-equiv=\"refresh\" content=\"60\"></noscript></head>\n")
        .arg(Html(Title));
}

// The page around Main: the bar with the links and the age line, the data the script polls.
QByteArray Page(const TWebPlant& Plant, const TWebRoom* Room, const QString& Title, const QString& StatePath,
                const QString& Main) {
    // The script counts in seconds: an age of 2.5 minutes is written as 150, and a StaleMinutes of
    // 5 as 300.
    const double age = PageAge(Plant, Room).Minutes * 60;
    QString html = Head(Title);
    // StatePath goes into the attribute as it is, so the caller must have encoded its query.
    html += QStringLiteral("<body data-stamp=\"%1\" data-state=\"%2\" data-age=\"%3\" data-stale=\"%4\">\n")
                .arg(Html(WebStamp(Plant, Room)), StatePath)
                .arg(std::lround(age))
                .arg(Plant.StaleMinutes * 60);
    html += QStringLiteral("<nav><a href=\"/\">全厂</a><a href=\"/alarms\">报警 %1</a>%2</nav>\n")
                .arg(Plant.Alarms.size())
                .arg(AgeLine(Plant, Room));
    // The stamp stands on main as well as on body, because a refresh replaces only main: the
    // script takes the new stamp from the element it swaps in and copies it to body.
    html += QStringLiteral("<main id=\"main\" data-stamp=\"%1\">\n").arg(Html(WebStamp(Plant, Room)));
    html += Main;
    html += QStringLiteral("</main></body></html>\n");
    return html.toUtf8();
}

// The pointers lead into the snapshot's alarms and are only read here. An empty list gives a
// sentence in place of a table. WithWorkroom adds the workroom column for the list of the whole
// plant.
QString AlarmRows(const std::vector<const TAlarm*>& Alarms, bool WithWorkroom) {
    if (Alarms.empty())
        return QStringLiteral("<p class=\"quiet\">没有未结束的报警</p>\n");
    QString html = QStringLiteral("<table class=\"alarms\"><thead><tr>");
    if (WithWorkroom)
        html += QStringLiteral("<th>车间</th>");
    html += QStringLiteral("<th>机台</th><th>报警</th><th>值</th><th>开始</th><th>状态</th><th>优先级</th></"
                           "tr></thead><tbody>\n");
    for (const TAlarm* a : Alarms) {
        // The class names are those of the style sheet: an alarm with priority value 2 that is no
        // longer active gets "p2 returned", which keeps the row's background colour and greys its
        // text.
        html += QStringLiteral("<tr class=\"p%1%2\">")
                    .arg(static_cast<int>(a->Priority))
                    .arg(a->Active() ? QString() : QStringLiteral(" returned"));
        if (WithWorkroom)
            html += QStringLiteral("<td><a href=\"%1\">%2</a></td>")
                        .arg(RoomLink(a->Workroom), Html(a->Workroom));
        // Only an alarm of a machine has a machine page to link to; for others the field is shown
        // as plain text.
        if (a->OfMachine())
            html += QStringLiteral("<td><a href=\"%1\">%2</a></td>")
                        .arg(MachineLink(a->Machine), Html(a->Machine));
        else
            html += QStringLiteral("<td>%1</td>").arg(Html(a->Machine));
        // One arg call with all six texts replaces the markers in a single pass, so a percent sign
        // and digit inside an alarm's text is not taken for a marker. The "≤" tells that the alarm
        // began at the time shown or earlier.
        html += QStringLiteral("<td>%1</td><td>%2</td><td>%3%4</td><td>%5</td><td>%6</td></tr>\n")
                    .arg(Html(AlarmWhatName(*a)), Html(AlarmValueText(*a)),
                         a->StartOpen ? QStringLiteral("≤ ") : QString(), Html(TimeText(a->Start)),
                         Html(AlarmStateName(a->State)), Html(AlarmPriorityName(a->Priority)));
    }
    html += QStringLiteral("</tbody></table>\n");
    return html;
}

QString MachineList(const QStringList& Machines) {
    QString html;
    for (const QString& m : Machines)
        html += QStringLiteral("<a href=\"%1\">%2</a> ").arg(MachineLink(m), Html(m));
    return html;
}

} // namespace

QString WebStamp(const TWebPlant& Plant, const TWebRoom* Room) {
    // The hash only tells one state from another. It covers what should make a page reload: the
    // database failing or recovering, a room's minute, staleness or error, and an alarm's id,
    // state or shelving. The age is left out, as it changes all the time and the script updates it
    // without a reload.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // The line feed ends each item, so that two neighbouring texts cannot run together into the
    // same bytes as another pair.
    const auto add = [&](const QString& Text) { hash.addData(Text.toUtf8().append('\n')); };
    add(Plant.Error.isEmpty() ? QStringLiteral("ok") : QStringLiteral("error"));
    // Rooms are compared by address: Room must come from this same snapshot, or no room's line
    // enters the hash. A null Room takes in all rooms and alarms.
    for (const auto& r : Plant.Rooms)
        if (!Room || r.get() == Room)
            add(r->Workroom + QLatin1Char('|') + StampPart(r->Minute) + QLatin1Char('|') +
                (Plant.Stale(*r) ? QLatin1Char('s') : QLatin1Char('f')) + QLatin1Char('|') + r->Error);
    for (const TAlarm& a : Plant.Alarms)
        if (!Room || a.Workroom == Room->Workroom)
            add(QStringLiteral("%1|%2|%3").arg(a.Id).arg(static_cast<int>(a.State)).arg(a.ShelvedUntil));
    // Sixteen hex digits are the first eight bytes of the digest, enough to notice a change.
    return QString::fromLatin1(hash.result().toHex().left(16));
}

QByteArray OverviewPage(const TWebPlant& Plant) {
    QString main = QStringLiteral("<h1>全厂温湿度</h1>\n");
    if (Plant.Rooms.empty())
        main += QStringLiteral("<p class=\"quiet\">还没有读到任何车间</p>\n");
    main += QStringLiteral("<div class=\"rooms\">\n");
    for (const auto& r : Plant.Rooms) {
        const size_t alarms = Plant.AlarmsOf(r->Workroom).size();
        // The whole card is one link, so nothing inside it may be a link of its own; HTML does not
        // allow one anchor within another.
        main += QStringLiteral("<a class=\"room\" href=\"%1\">").arg(RoomLink(r->Workroom));
        main += QStringLiteral("<h2>%1</h2>").arg(Html(r->Workroom));
        // The overview uses the pictures of size class 0 in the default mode, and the width
        // attribute comes from the same class.
        if (r->HasPlan)
            main += QStringLiteral("<img src=\"%1\" alt=\"%2\" width=\"%3\">")
                        .arg(PictureLink(*r, 0, {}), Html(r->Workroom))
                        .arg(WebViewWidth(0));
        else
            main += QStringLiteral("<p class=\"quiet\">没有平面布置图</p>");
        main += QStringLiteral("<p>");
        if (r->HasReadings())
            main += QStringLiteral("容许区域 %1%").arg(r->Floor.SharePercent());
        else
            main += QStringLiteral("没有读数");
        // Without any readings each machine of the plan counts as lacking one: a plan of 40
        // machines then shows 40, whatever Silent holds.
        main += QStringLiteral("　<span class=\"%1\">报警 %2</span>　无读数 %3 台</p>")
                    .arg(alarms > 0 ? QStringLiteral("alarm") : QStringLiteral("quiet"))
                    .arg(alarms)
                    .arg(r->HasReadings() ? r->Silent.size() : r->Plan.Machines.size());
        main += QStringLiteral("<p class=\"age%1\">%2</p>")
                    .arg(Plant.Stale(*r) ? QStringLiteral(" stale") : QString(),
                         Html(r->Newest > 0 ? QStringLiteral("数据 %1（%2）")
                                                  .arg(TimeText(r->Newest), AgeText(Plant.AgeMinutes(*r)))
                                            : QStringLiteral("没有数据")));
        if (!r->Error.isEmpty())
            main += QStringLiteral("<p class=\"error\">%1</p>").arg(Html(kRoomFailed));
        main += QStringLiteral("</a>\n");
    }
    main += QStringLiteral("</div>\n");
    // The null room and the state address without a query belong together: both stand for the
    // stamp of the whole plant.
    return Page(Plant, nullptr, QStringLiteral("全厂温湿度"), QStringLiteral("/state.json"), main);
}

QByteArray WorkroomPage(const TWebPlant& Plant, const TWebRoom& Room, TWebPictureMode Mode) {
    const QString link = RoomLink(Room.Workroom);
    QString main = QStringLiteral("<h1>%1 <small>%2</small></h1>\n")
                       .arg(Html(Room.Workroom), Html(TimeText(Room.Minute)));
    if (!Room.Error.isEmpty())
        main += QStringLiteral("<p class=\"error\">%1</p>\n").arg(Html(kRoomFailed));
    // One machine outside is enough to turn the line into an alarm.
    if (Room.HasReadings())
        main += QStringLiteral("<p id=\"floor\" class=\"%1\">%2</p>\n")
                    .arg(Room.Floor.Outside.empty() ? QStringLiteral("floor") : QStringLiteral("floor alarm"),
                         Html(FloorStateText(Room.Floor)));
    // The humidity kind and the marking, as links (no form: nothing is sent but a page's address).
    const QString mark = Mode.Mark ? QStringLiteral("&amp;mark=1") : QString();
    // Each link changes one choice and keeps the other. With absolute humidity and marking on, the
    // link to relative humidity still carries mark=1, while the marking link keeps h=abs and drops
    // mark, which switches the marking off.
    const QString abs = Mode.Relative ? QString() : QStringLiteral("&amp;h=abs");
    main += QStringLiteral(
                "<p class=\"modes\"><a href=\"%1%2\"%3>相对湿度</a><a href=\"%1&amp;h=abs%2\"%4>绝对湿度</a>"
                "<a href=\"%1%5%6\"%7>标出容许区域</a></p>\n")
                .arg(link, mark, Mode.Relative ? QStringLiteral(" class=\"on\"") : QString(),
                     Mode.Relative ? QString() : QStringLiteral(" class=\"on\""), abs,
                     Mode.Mark ? QString() : QStringLiteral("&amp;mark=1"),
                     Mode.Mark ? QStringLiteral(" class=\"on\"") : QString());
    if (Room.HasPlan) {
        QString srcset;
        // Each entry is an address, a space and the picture's width followed by "w"; from these
        // and sizes the browser picks the class that suits its screen.
        for (int c = 0; c < kWebSizeClasses; ++c)
            srcset += QStringLiteral("%1%2 %3w")
                          .arg(c > 0 ? QStringLiteral(", ") : QString(), PictureLink(Room, c, Mode))
                          .arg(WebViewWidth(c));
        // Class 1 is what a browser without srcset support loads. The script finds the picture by
        // the id "view", both for taps and for loading the next one ahead.
        main += QStringLiteral("<div class=\"view\"><img id=\"view\" src=\"%1\" srcset=\"%2\" "
                               "sizes=\"100vw\" alt=\"%3\"></div>\n")
                    .arg(PictureLink(Room, 1, Mode), srcset, Html(Room.Workroom));
        // Where each machine stands in each size class's picture, for a tap on the picture: per
        // class the picture's width in pixels and its dots.
        main += QStringLiteral("<script type=\"application/json\" id=\"dots\">{");
        // For a class 0 picture 640 wide with two dots the entry reads
        // "0":[640,[[10,20,"A1"],[30,40,"A2"]]]. The script looks it up by the s parameter of the
        // picture's address, so these keys must be the numbers PictureLink writes.
        for (int c = 0; c < kWebSizeClasses; ++c) {
            main += QStringLiteral("%1\"%2\":[%3,[")
                        .arg(c > 0 ? QStringLiteral(",") : QString())
                        .arg(c)
                        .arg(WebViewWidth(c));
            // JSON allows no comma after the last element, so the comma goes before each dot but
            // the first.
            bool first = true;
            for (const TWebDot& d : WebRoomDots(Room.Plan, c)) {
                main += QStringLiteral("%1[%2,%3,%4]")
                            .arg(first ? QString() : QStringLiteral(","))
                            .arg(d.X)
                            .arg(d.Y)
                            .arg(JsonString(d.Machine));
                first = false;
            }
            main += QStringLiteral("]]");
        }
        main += QStringLiteral("}</script>\n");
    } else {
        main += QStringLiteral("<p class=\"quiet\">这个车间没有平面布置图</p>\n");
    }
    if (!Room.Extremes.empty()) {
        main += QStringLiteral("<h2>极值</h2><table class=\"extremes\"><tbody>\n");
        // Percentages get one decimal and other units two: 60 is written as 60.0 with "%" and as
        // 60.00 otherwise.
        for (const TWebExtreme& e : Room.Extremes)
            main += QStringLiteral("<tr><td>%1</td><td><a href=\"%2\">%3</a></td><td>%4%5</td></tr>\n")
                        .arg(Html(e.What), MachineLink(e.Machine), Html(e.Machine))
                        .arg(e.Value, 0, 'f', e.Unit == QLatin1String("%") ? 1 : 2)
                        .arg(Html(e.Unit));
        main += QStringLiteral("</tbody></table>\n");
    } else if (Room.HasPlan) {
        // Said only for a room with a plan; one without has already been given its own sentence
        // above.
        main += QStringLiteral("<p class=\"quiet\">%1 前后二十分钟没有读数</p>\n")
                    .arg(Html(TimeText(Room.Minute)));
    }
    main += QStringLiteral("<h2>报警</h2>\n") + AlarmRows(Plant.AlarmsOf(Room.Workroom), false);
    if (!Room.Silent.isEmpty())
        main += QStringLiteral("<h2>无读数的机台（%1 台）</h2><p class=\"machines\">%2</p>\n")
                    .arg(Room.Silent.size())
                    .arg(MachineList(Room.Silent));
    // Closed until opened by the viewer; it reaches each machine of the plan, with or without
    // readings, and needs no tap on the picture.
    if (Room.HasPlan) {
        main += QStringLiteral("<details><summary>全部机台（%1 台）</summary><p class=\"machines\">")
                    .arg(Room.Plan.Machines.size());
        main += MachineList(PlanMachineNames(Room.Plan));
        main += QStringLiteral("</p></details>\n");
    }
    // The state address names the same room as the page. If it did not, the two stamps would
    // differ and the page would reload at each poll.
    return Page(Plant, &Room, Room.Workroom, QStringLiteral("/state.json?w=") + UrlPart(Room.Workroom), main);
}

QByteArray MachinePage(const TWebPlant& Plant, const TWebRoom& Room, const QString& Machine, int SpanHours) {
    const QString link = MachineLink(Machine);
    QString main = QStringLiteral("<h1>%1 <small><a href=\"%2\">%3</a></small></h1>\n")
                       .arg(Html(Machine), RoomLink(Room.Workroom), Html(Room.Workroom));
    // A machine without an entry among the room's samples leaves this at 0, shown as a dash.
    // Numbers are compared by SameMachineNumber, not as plain strings.
    TDateTime newest = 0;
    for (const auto& [m, at] : Room.NewestSamples)
        if (TWorkRoomMachineLayout::SameMachineNumber(m, Machine))
            newest = at;
    main += QStringLiteral("<p>最新读数 %1</p>\n").arg(Html(TimeText(newest)));
    // A span other than 8 or 24 leaves both links unmarked.
    main += QStringLiteral("<p class=\"modes\"><a href=\"%1&amp;span=8\"%2>8 小时</a><a "
                           "href=\"%1&amp;span=24\"%3>24 小时</a></p>\n")
                .arg(link, SpanHours == 8 ? QStringLiteral(" class=\"on\"") : QString(),
                     SpanHours == 24 ? QStringLiteral(" class=\"on\"") : QString());
    // The room's minute is part of the address, so the chart is fetched anew once the room has
    // newer data, even though machine and span are the same.
    const QString chart = QStringLiteral("/history.png?m=%1&amp;span=%2&amp;t=%3")
                              .arg(UrlPart(Machine))
                              .arg(SpanHours)
                              .arg(StampPart(Room.Minute));
    // The same address is used three times with only the size class added. Up to 700 pixels of
    // window the chart takes the full width, above that it counts as 1000 pixels wide.
    main += QStringLiteral("<div class=\"chart\"><img id=\"chart\" src=\"%1&amp;s=1\" srcset=\"%1&amp;s=0 "
                           "%2w, %1&amp;s=1 %3w\" "
                           "sizes=\"(max-width: 700px) 100vw, 1000px\" alt=\"%4\"></div>\n")
                .arg(chart)
                .arg(kWebChartSizes[0].width())
                .arg(kWebChartSizes[1].width())
                .arg(Html(Machine));
    main += QStringLiteral("<h2>报警</h2>\n") + AlarmRows(Plant.AlarmsOf(Room.Workroom, Machine), false);
    // The machine page polls the state of its room, so a new minute or a changed alarm anywhere in
    // that room refreshes it.
    return Page(Plant, &Room, Machine, QStringLiteral("/state.json?w=") + UrlPart(Room.Workroom), main);
}

QByteArray AlarmsPage(const TWebPlant& Plant) {
    std::vector<const TAlarm*> alarms = Plant.AlarmsOf(QString());
    // The worst first: active before returned, higher priority first, the newest first.
    std::stable_sort(alarms.begin(), alarms.end(), [](const TAlarm* A, const TAlarm* B) {
        // An active alarm of the lowest priority thus comes before a returned one of the highest.
        // Alarms equal in all three keep their order from AlarmsOf, because the sort is stable, so
        // rows do not change places between reloads.
        if (A->Active() != B->Active())
            return A->Active();
        if (A->Priority != B->Priority)
            return A->Priority > B->Priority;
        return A->Start > B->Start;
    });
    const QString main =
        QStringLiteral("<h1>全厂报警（%1 条）</h1>\n").arg(alarms.size()) + AlarmRows(alarms, true);
    return Page(Plant, nullptr, QStringLiteral("全厂报警"), QStringLiteral("/state.json"), main);
}

// Built without Page, since it is given no plant: the bar has neither the alarm count nor an age
// line.
QByteArray ErrorPage(int Status, const QString& Text) {
    QString html = Head(QStringLiteral("%1").arg(Status));
    html += QStringLiteral("<body><nav><a href=\"/\">全厂</a><a "
                           "href=\"/alarms\">报警</a></nav><main><h1>%1</h1><p>%2</p></main></body></html>\n")
                .arg(Status)
                .arg(Html(Text));
    return html.toUtf8();
}

QByteArray StateJson(const TWebPlant& Plant, const TWebRoom* Room) {
    // The keys are those the script's poll reads, so renaming one means changing both. The error
    // goes out only as true or false; its words stay in the service. The alarm count is the whole
    // plant's even when a room is given.
    const TPageAge age = PageAge(Plant, Room);
    return QStringLiteral("{\"stamp\":%1,\"age\":%2,\"stale\":%3,\"error\":%4,\"alarms\":%5}")
        .arg(JsonString(WebStamp(Plant, Room)))
        .arg(std::lround(age.Minutes * 60))
        .arg(age.Stale ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(Plant.Error.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"))
        .arg(Plant.Alarms.size())
        .toUtf8();
}

QByteArray WebStyleSheet() {
    // The raw literal ends at the first closing bracket followed by a double quote, so the rules
    // must not contain that pair. The class names are written by the page functions above: p1, p2
    // and returned by AlarmRows, stale by the age lines, on by the mode links.
    return QByteArrayLiteral(R"(*{box-sizing:border-box}
body{margin:0;font:15px/1.45 "Noto Sans CJK SC","Microsoft YaHei",sans-serif;background:#f3f3f3;color:#222}
nav{position:sticky;top:0;z-index:2;display:flex;flex-wrap:wrap;gap:.2em 1em;align-items:center;padding:.45em .8em;background:#234;color:#fff}
nav a{color:#fff;text-decoration:none;font-weight:bold}
.age{margin-left:auto;font-size:.9em}
.age.stale{background:#f0a000;color:#000;padding:0 .4em;border-radius:3px}
main{padding:.6em .8em 2em}
h1{font-size:1.3em;margin:.2em 0 .4em}h1 small{font-weight:normal;color:#555;font-size:.75em}
h2{font-size:1.1em;margin:1em 0 .3em}
a{color:#0645ad}
.rooms{display:grid;grid-template-columns:repeat(auto-fill,minmax(330px,1fr));gap:.8em}
.room{display:block;background:#fff;border:1px solid #ccc;border-radius:4px;padding:.5em;color:inherit;text-decoration:none}
.room h2{margin:0 0 .3em}.room img{max-width:100%;height:auto;display:block}
.room p{margin:.3em 0 0}
p.age.stale{display:inline-block}
.view img,.chart img{max-width:100%;height:auto;display:block;cursor:pointer;touch-action:manipulation}
.floor{margin:.2em 0}.floor.alarm,.alarm{color:#c00;font-weight:bold}
.quiet{color:#666}.error{color:#c00}
.modes a{display:inline-block;margin:0 .4em .3em 0;padding:.2em .6em;border:1px solid #99a;border-radius:3px;text-decoration:none;background:#fff}
.modes a.on{background:#234;color:#fff}
table{border-collapse:collapse;background:#fff;max-width:100%}
td,th{border:1px solid #ccc;padding:.25em .5em;text-align:left;vertical-align:top}
table.alarms{display:block;overflow-x:auto}
tr.p2 td{background:#fde0e0}tr.p1 td{background:#fff2d6}tr.returned td{color:#666}
.machines a{display:inline-block;margin:0 .5em .2em 0}
)");
}

// Two timers drive the script: poll asks for the state every 15 seconds, and showAge rewrites the
// age line every 10, adding the time since the last answer. Only differences of the viewer's clock
// are used, so a wrong clock does no harm. The stamp changes only when a new main part is swapped
// in, so a refresh that fails is tried again at the next poll, and a picture that fails to load
// does not hold the swap back. A swap brings a new image element, hence the second bindTaps.
QByteArray WebScript() {
    // Taps are converted from screen to picture pixels: a picture 1280 wide shown at 640 has scale
    // 2, so a tap 100 from its left edge is at 200. The nearest dot wins if it lies within a
    // sixteenth of the width, here 80 picture pixels or 40 on the screen; a tap further off does
    // nothing. Strings in the script use single quotes, which keeps the pair that would end the
    // raw literal out of it.
    return QByteArrayLiteral(R"((function () {
  'use strict';
  var body = document.body;
  var stamp = body.dataset.stamp, stateUrl = body.dataset.state;
  var age = Number(body.dataset.age) || 0, staleAfter = Number(body.dataset.stale) || 300;
  var since = Date.now(), failing = false, staleNow = false;
  function ageText(s) {
    var m = s / 60;
    if (m < 1) return '刚刚';
    if (m < 120) return Math.floor(m) + ' 分钟前';
    if (m < 2880) return Math.floor(m / 60) + ' 小时前';
    return Math.floor(m / 1440) + ' 天前';
  }
  function showAge() {
    var el = document.getElementById('age');
    if (!el || !el.dataset.newest || el.dataset.newest === '—') return;
    var s = age + (Date.now() - since) / 1000;
    var text = '数据 ' + el.dataset.newest + '（' + ageText(s) + '）';
    var stale = failing || staleNow || s > staleAfter;
    if (failing) text += '　连不上服务，显示的是上次读到的';
    else if (stale) text += '　数据已停止';
    el.textContent = text;
    el.classList.toggle('stale', stale);
  }
  function bindTaps() {
    var img = document.getElementById('view'), dots = document.getElementById('dots');
    if (!img || !dots) return;
    var data = JSON.parse(dots.textContent);
    img.addEventListener('click', function (e) {
      var src = new URL(img.currentSrc || img.src, location.href);
      // (naturalWidth is in CSS pixels for a picture of a srcset: the class's own width counts.)
      var entry = data[src.searchParams.get('s')];
      if (!entry) return;
      var r = img.getBoundingClientRect(), scale = entry[0] / r.width, list = entry[1];
      var x = (e.clientX - r.left) * scale, y = (e.clientY - r.top) * scale;
      var best = null, bestD = Infinity;
      list.forEach(function (d) {
        var dd = (d[0] - x) * (d[0] - x) + (d[1] - y) * (d[1] - y);
        if (dd < bestD) { bestD = dd; best = d[2]; }
      });
      var reach = entry[0] / 16;
      if (best !== null && bestD <= reach * reach)
        location.href = '/machine?m=' + encodeURIComponent(best);
    });
  }
  function refresh() {
    return fetch(location.href, {cache: 'no-store', credentials: 'same-origin'})
      .then(function (r) { if (!r.ok) throw new Error(r.status); return r.text(); })
      .then(function (html) {
        var doc = new DOMParser().parseFromString(html, 'text/html');
        var next = doc.getElementById('main'), now = document.getElementById('main');
        var nextAge = doc.getElementById('age'), nowAge = document.getElementById('age');
        if (!next || !now) return;
        var img = next.querySelector('#view, #chart');
        function swap() {
          now.replaceWith(next);
          if (nextAge && nowAge) nowAge.dataset.newest = nextAge.dataset.newest;
          stamp = next.dataset.stamp;
          body.dataset.stamp = stamp;
          bindTaps();
          showAge();
        }
        // The new picture is fetched before the page is swapped: no blank between the two.
        if (img) {
          var pre = new Image();
          pre.sizes = img.sizes; pre.srcset = img.srcset; pre.src = img.src;
          pre.decode().then(swap, swap);
        } else swap();
      });
  }
  function poll() {
    fetch(stateUrl, {cache: 'no-store', credentials: 'same-origin'})
      .then(function (r) { if (!r.ok) throw new Error(r.status); return r.json(); })
      .then(function (j) {
        failing = j.error; staleNow = j.stale; age = j.age; since = Date.now();
        showAge();
        if (j.stamp !== stamp) return refresh();
      })
      .catch(function () { failing = true; showAge(); });
  }
  bindTaps();
  showAge();
  setInterval(poll, 15000);
  setInterval(showAge, 10000);
})();
)");
}
