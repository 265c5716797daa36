#pragma once
// What the web view shows, as the plant service last read it: every workroom with its plan, the
// newest minute of its samples and that minute's readings, and the plant's open alarms. One
// snapshot is read at a time and replaces the last whole; pages and pictures are made from a
// snapshot only, never from the tables, so that a page and its picture agree.

#include "alarm/alarm.h"
#include "model/floor_state.h"
#include "model/room_plan.h"
#include "model/work_room_layout.h"
#include "support/date_time.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

// One extreme as a page lists it: "最高温度", the machine, its value and unit.
struct TWebExtreme {
    QString What;
    QString Machine;
    double Value = 0;
    QString Unit;
};

struct TWebRoom {
    QString Workroom;
    bool HasPlan = false;
    TRoomPlan Plan;
    QString Error; // what kept its readings from being read (the rest of the plant went on)
    // The minute drawn: that of the workroom's newest sample (0: no sample at all).
    TDateTime Minute = 0;
    TDateTime Newest = 0; // the newest sample's time
    TReadingRows Rows;    // the averages of the twenty minutes around Minute
    // Each machine with a sample and its newest time, in plan order.
    std::vector<std::pair<QString, TDateTime>> NewestSamples;
    // Of the readings around Minute: the machines without a plausible reading of their own, the
    // floor's state and the six extremes (empty without readings).
    QStringList Silent;
    TFloorState Floor;
    std::vector<TWebExtreme> Extremes;

    bool HasReadings() const { return Floor.Known; }
};

struct TWebPlant {
    // When the snapshot was read, by the server's clock (0: never).
    TDateTime ReadAt = 0;
    // The last read's failure, when the database could not be read: the snapshot is the last
    // one read whole, and the pages say so.
    QString Error;
    std::vector<std::shared_ptr<const TWebRoom>> Rooms; // in the plant's order
    std::vector<TAlarm> Alarms;                         // open, as the alarm list holds them
    // Minutes without a new sample after which a workroom's feed counts as stopped.
    int StaleMinutes = 5;

    const TWebRoom* Room(const QString& Workroom) const;
    // The workroom of a machine of the plans (numbers compared as the database does), or null.
    const TWebRoom* RoomOfMachine(const QString& Machine, QString* Number = nullptr) const;
    // Minutes from a newest sample's time to ReadAt, in whole seconds (0 without samples); stale
    // when the database cannot be read or no sample came for StaleMinutes. Of a room: of its
    // newest sample.
    double AgeMinutes(TDateTime Newest) const;
    bool Stale(TDateTime Newest) const;
    double AgeMinutes(const TWebRoom& Room) const { return AgeMinutes(Room.Newest); }
    bool Stale(const TWebRoom& Room) const { return Stale(Room.Newest); }
    // The open alarms of Workroom's machines and floods (all for an empty name).
    std::vector<const TAlarm*> AlarmsOf(const QString& Workroom, const QString& Machine = QString()) const;
};

// The room's figures from its plan and rows: Silent, Floor and Extremes (none for a plan the
// fields cannot be computed on).
void MeasureWebRoom(TWebRoom& Room);
