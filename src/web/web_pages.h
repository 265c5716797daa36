#pragma once
// The web view's pages, made from one snapshot of the plant: the plant's overview, a workroom,
// a machine, the alarm list; the JSON a page polls to know when to refresh; the one style sheet
// and the one script (served by the program itself: a page fetches nothing from elsewhere).
// Every table text goes through Html(); names reach links only as encoded query values.

#include "web/web_render.h"
#include "web/web_state.h"

#include <QByteArray>
#include <QString>

// What stands for the page's data: it changes when the minute drawn, the alarms or the feed's
// health change (a page refreshes itself when it does).
QString WebStamp(const TWebPlant& Plant, const TWebRoom* Room);

QByteArray OverviewPage(const TWebPlant& Plant);
QByteArray WorkroomPage(const TWebPlant& Plant, const TWebRoom& Room, TWebPictureMode Mode);
// SpanHours: 8 or 24.
QByteArray MachinePage(const TWebPlant& Plant, const TWebRoom& Room, const QString& Machine, int SpanHours);
QByteArray AlarmsPage(const TWebPlant& Plant);
// A page that says what is wrong (an unknown workroom, a refused request).
QByteArray ErrorPage(int Status, const QString& Text);
// {"stamp":…,"age":seconds,"stale":…,"error":…} of a room (or of the whole plant).
QByteArray StateJson(const TWebPlant& Plant, const TWebRoom* Room);

QByteArray WebStyleSheet();
QByteArray WebScript();
