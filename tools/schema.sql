-- The tables the program reads and writes, as the private test and demo server holds them.
-- On a plant's servers they belong to the plant; only the index on machine_running_rec is a
-- recommendation (see README).

CREATE DATABASE IF NOT EXISTS vrh_work CHARACTER SET utf8mb4;
CREATE DATABASE IF NOT EXISTS zaveru CHARACTER SET utf8mb4;

USE vrh_work;

CREATE TABLE IF NOT EXISTS machines (
    machine_num      VARCHAR(20) NOT NULL PRIMARY KEY,
    machine_class    VARCHAR(20) NOT NULL,
    machine_position VARCHAR(50) NOT NULL
);

CREATE TABLE IF NOT EXISTS machine_running_rec (
    id          BIGINT AUTO_INCREMENT PRIMARY KEY,
    machine_num VARCHAR(20) NOT NULL,
    rec_time    DATETIME    NOT NULL,
    temperature DOUBLE      NOT NULL DEFAULT 0,
    RH          DOUBLE      NOT NULL DEFAULT 0,
    -- Serves the readings query: one short range per listed machine.
    KEY idx_machine_rec_time (machine_num, rec_time)
);

-- The workrooms' floor plans (the program creates the same when a plan is first saved).
CREATE TABLE IF NOT EXISTS workroom_plans (
    workroom    VARCHAR(50) NOT NULL PRIMARY KEY,
    revision    INT         NOT NULL,
    saved_by    VARCHAR(64) NOT NULL,
    saved_at    DATETIME    NOT NULL,
    room_width  INT         NOT NULL,
    room_length INT         NOT NULL,
    left_row_x  INT         NOT NULL,
    right_row_x INT         NOT NULL
) DEFAULT CHARACTER SET utf8mb4;

CREATE TABLE IF NOT EXISTS workroom_plan_machines (
    workroom    VARCHAR(50) NOT NULL,
    machine_num VARCHAR(20) NOT NULL,
    left_row    TINYINT     NOT NULL,
    position    INT         NOT NULL,
    PRIMARY KEY (workroom, machine_num)
) DEFAULT CHARACTER SET utf8mb4;

-- The plant's alarms (the program creates the same when they are missing): one row per
-- excursion, unique by its workroom, machine, quantity, direction and true start.
CREATE TABLE IF NOT EXISTS climate_alarms (
    id            BIGINT AUTO_INCREMENT PRIMARY KEY,
    workroom      VARCHAR(50)  NOT NULL,
    machine_num   VARCHAR(20)  NOT NULL,  -- empty for a workroom's flood alarm
    quantity      VARCHAR(20)  NOT NULL,  -- temperature, abs_humidity or flood
    direction     VARCHAR(4)   NOT NULL,  -- high, low (empty for a flood)
    start_time    DATETIME     NOT NULL,
    start_open    TINYINT      NOT NULL,  -- began before the look-back limit
    end_time      DATETIME     NULL,
    peak          DOUBLE       NOT NULL,
    peak_time     DATETIME     NULL,
    bound         DOUBLE       NOT NULL,
    priority      TINYINT      NOT NULL,  -- 0 低, 1 中, 2 高
    state         TINYINT      NOT NULL,  -- 0 报警中·未确认, 1 报警中·已确认, 2 已恢复·未确认, 3 结束
    notify        TINYINT      NOT NULL,
    chattering    TINYINT      NOT NULL,
    shelved_until DATETIME     NULL,
    shelve_reason VARCHAR(200) NOT NULL DEFAULT '',
    UNIQUE KEY one_per_excursion (workroom, machine_num, quantity, direction, start_time),
    KEY by_state (state, start_time)
) DEFAULT CHARACTER SET utf8mb4;

-- Every step taken on an alarm or a machine, appended and never changed.
CREATE TABLE IF NOT EXISTS climate_alarm_log (
    id          BIGINT AUTO_INCREMENT PRIMARY KEY,
    alarm_id    BIGINT       NULL,        -- empty for a machine's step (out of service, back)
    workroom    VARCHAR(50)  NOT NULL,
    machine_num VARCHAR(20)  NOT NULL,
    at          DATETIME(3)  NOT NULL,
    user_name   VARCHAR(64)  NOT NULL,
    computer    VARCHAR(64)  NOT NULL,
    action      VARCHAR(20)  NOT NULL,
    from_state  TINYINT      NULL,
    to_state    TINYINT      NULL,
    comment     VARCHAR(500) NOT NULL DEFAULT '',
    KEY by_alarm (alarm_id, id)
) DEFAULT CHARACTER SET utf8mb4;

-- Machines whose alarms are not raised (a dead sensor), until put back by hand.
CREATE TABLE IF NOT EXISTS climate_out_of_service (
    machine_num VARCHAR(20)  NOT NULL PRIMARY KEY,
    since       DATETIME     NOT NULL,
    user_name   VARCHAR(64)  NOT NULL,
    computer    VARCHAR(64)  NOT NULL,
    reason      VARCHAR(200) NOT NULL
) DEFAULT CHARACTER SET utf8mb4;

-- The plant service's lease: the one active service renews it every few seconds; a standby
-- takes it over once it has lapsed.
CREATE TABLE IF NOT EXISTS climate_service_lease (
    id         TINYINT      NOT NULL PRIMARY KEY,
    holder     VARCHAR(128) NOT NULL,
    renewed_at DATETIME(3)  NOT NULL,
    expires_at DATETIME(3)  NOT NULL
) DEFAULT CHARACTER SET utf8mb4;

CREATE TABLE IF NOT EXISTS desktop_app_files (
    app_name  VARCHAR(50) NOT NULL,
    target_OS VARCHAR(20) NOT NULL,
    app_ver   VARCHAR(20) NOT NULL,
    part_no   INT         NOT NULL,
    file_data MEDIUMBLOB  NOT NULL,
    PRIMARY KEY (app_name, target_OS, part_no)
);

-- Who the plant service tells of alarms: the contacts (a mail address and/or a web hook), each
-- shift's chain of them (the shift starting at shift_start, told in order of position), every
-- change to either (append-only), and one row per message owed, unique per alarm, step, contact
-- and channel, with its attempts and outcome.
CREATE TABLE IF NOT EXISTS climate_contacts (
    id        BIGINT        NOT NULL AUTO_INCREMENT PRIMARY KEY,
    name      VARCHAR(60)   NOT NULL,
    mail      VARCHAR(254)  NOT NULL DEFAULT '',
    hook      VARCHAR(2000) NOT NULL DEFAULT '',
    hook_kind TINYINT       NOT NULL DEFAULT 0,
    active    TINYINT       NOT NULL DEFAULT 1,
    UNIQUE KEY by_name (name)
) DEFAULT CHARACTER SET utf8mb4;

CREATE TABLE IF NOT EXISTS climate_roster (
    shift_start    TIME    NOT NULL,
    position       TINYINT NOT NULL,
    contact_id     BIGINT  NOT NULL,
    least_priority TINYINT NOT NULL DEFAULT 0,
    PRIMARY KEY (shift_start, contact_id)
) DEFAULT CHARACTER SET utf8mb4;

CREATE TABLE IF NOT EXISTS climate_roster_log (
    id          BIGINT       NOT NULL AUTO_INCREMENT PRIMARY KEY,
    at          DATETIME(3)  NOT NULL,
    user_name   VARCHAR(64)  NOT NULL,
    computer    VARCHAR(64)  NOT NULL,
    what        VARCHAR(100) NOT NULL,
    before_text TEXT         NOT NULL,
    after_text  TEXT         NOT NULL
) DEFAULT CHARACTER SET utf8mb4;

CREATE TABLE IF NOT EXISTS climate_deliveries (
    id         BIGINT       NOT NULL AUTO_INCREMENT PRIMARY KEY,
    alarm_id   BIGINT       NOT NULL,
    step       TINYINT      NOT NULL,
    contact_id BIGINT       NOT NULL,
    channel    TINYINT      NOT NULL,
    queued_at  DATETIME(3)  NOT NULL,
    next_try   DATETIME(3)  NOT NULL,
    sent_at    DATETIME(3)  NULL,
    attempts   INT          NOT NULL DEFAULT 0,
    failed     TINYINT      NOT NULL DEFAULT 0,
    error      VARCHAR(500) NOT NULL DEFAULT '',
    UNIQUE KEY one_per_message (alarm_id, step, contact_id, channel),
    KEY due (sent_at, failed, next_try)
) DEFAULT CHARACTER SET utf8mb4;

-- The shift's written records: notes pinned to a place of a workroom for a span of time, each
-- note's log (append-only), and one handover per workroom and shift, written by its leader and
-- signed by the next shift's.
CREATE TABLE IF NOT EXISTS climate_notes (
    id          BIGINT       NOT NULL AUTO_INCREMENT PRIMARY KEY,
    workroom    VARCHAR(50)  NOT NULL,
    machine_num VARCHAR(20)  NOT NULL DEFAULT '',
    x_mm        INT          NOT NULL,
    y_mm        INT          NOT NULL,
    time_from   DATETIME     NOT NULL,
    time_to     DATETIME     NOT NULL,
    body        VARCHAR(200) NOT NULL,
    user_name   VARCHAR(64)  NOT NULL,
    computer    VARCHAR(64)  NOT NULL,
    at          DATETIME(3)  NOT NULL,
    removed     TINYINT      NOT NULL DEFAULT 0,
    KEY by_room (workroom, time_from)
) DEFAULT CHARACTER SET utf8mb4;

CREATE TABLE IF NOT EXISTS climate_note_log (
    id          BIGINT       NOT NULL AUTO_INCREMENT PRIMARY KEY,
    note_id     BIGINT       NOT NULL,
    at          DATETIME(3)  NOT NULL,
    user_name   VARCHAR(64)  NOT NULL,
    computer    VARCHAR(64)  NOT NULL,
    action      VARCHAR(10)  NOT NULL,
    before_text VARCHAR(400) NOT NULL DEFAULT '',
    after_text  VARCHAR(400) NOT NULL DEFAULT '',
    KEY by_note (note_id, id)
) DEFAULT CHARACTER SET utf8mb4;

CREATE TABLE IF NOT EXISTS climate_handovers (
    id                  BIGINT       NOT NULL AUTO_INCREMENT PRIMARY KEY,
    workroom            VARCHAR(50)  NOT NULL,
    shift_from          DATETIME     NOT NULL,
    shift_to            DATETIME     NOT NULL,
    body                TEXT         NOT NULL,
    written_by_user     VARCHAR(64)  NOT NULL,
    written_by_computer VARCHAR(64)  NOT NULL,
    written_at          DATETIME(3)  NOT NULL,
    signed_by_user      VARCHAR(64)  NULL,
    signed_by_computer  VARCHAR(64)  NULL,
    signed_at           DATETIME(3)  NULL,
    sign_comment        VARCHAR(500) NOT NULL DEFAULT '',
    UNIQUE KEY one_per_shift (workroom, shift_to)
) DEFAULT CHARACTER SET utf8mb4;

-- Each machine's samples summed per 10 minutes and per hour (samples of 0 ℃ left out), kept by
-- the plant service from the samples themselves, and how far back it has summed.
CREATE TABLE IF NOT EXISTS climate_rollup_10min (
    machine_num VARCHAR(20) NOT NULL,
    bucket      DATETIME    NOT NULL,
    samples     INT         NOT NULL,
    temp_sum    DOUBLE      NOT NULL,
    temp_min    DOUBLE      NOT NULL,
    temp_max    DOUBLE      NOT NULL,
    rh_sum      DOUBLE      NOT NULL,
    rh_min      DOUBLE      NOT NULL,
    rh_max      DOUBLE      NOT NULL,
    ah_sum      DOUBLE      NOT NULL,
    ah_min      DOUBLE      NOT NULL,
    ah_max      DOUBLE      NOT NULL,
    PRIMARY KEY (machine_num, bucket)
) DEFAULT CHARACTER SET utf8mb4;

CREATE TABLE IF NOT EXISTS climate_rollup_hour (
    machine_num VARCHAR(20) NOT NULL,
    bucket      DATETIME    NOT NULL,
    samples     INT         NOT NULL,
    temp_sum    DOUBLE      NOT NULL,
    temp_min    DOUBLE      NOT NULL,
    temp_max    DOUBLE      NOT NULL,
    rh_sum      DOUBLE      NOT NULL,
    rh_min      DOUBLE      NOT NULL,
    rh_max      DOUBLE      NOT NULL,
    ah_sum      DOUBLE      NOT NULL,
    ah_min      DOUBLE      NOT NULL,
    ah_max      DOUBLE      NOT NULL,
    PRIMARY KEY (machine_num, bucket)
) DEFAULT CHARACTER SET utf8mb4;

CREATE TABLE IF NOT EXISTS climate_rollup_state (
    keeper      VARCHAR(40) NOT NULL PRIMARY KEY,
    summed_back DATETIME    NOT NULL
) DEFAULT CHARACTER SET utf8mb4;

USE zaveru;

CREATE TABLE IF NOT EXISTS erp_marker (id INT PRIMARY KEY);
