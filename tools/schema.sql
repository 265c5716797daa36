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

CREATE TABLE IF NOT EXISTS desktop_app_files (
    app_name  VARCHAR(50) NOT NULL,
    target_OS VARCHAR(20) NOT NULL,
    app_ver   VARCHAR(20) NOT NULL,
    part_no   INT         NOT NULL,
    file_data MEDIUMBLOB  NOT NULL,
    PRIMARY KEY (app_name, target_OS, part_no)
);

USE zaveru;

CREATE TABLE IF NOT EXISTS erp_marker (id INT PRIMARY KEY);
