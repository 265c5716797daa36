#!/usr/bin/env bash
# Fills the private server of DIR (tools/private_db.sh) with the demo plant: the machines of
# seven workrooms, the floor plans of the six that have none built in, and the samples of every
# planned machine over the days before now. Replaces what was there. The plans are also left
# as CSV files in DIR/plans, the form an administrator imports.
#
#   tools/fill_plant.sh [--append] DIR GENERATOR [generator options: --seed N --days D --to T ...]
#
# --append adds the samples to what is there (the machines and plans stay as they are).
set -euo pipefail
append=0
if [ "${1:-}" = "--append" ]; then
    append=1
    shift
fi
dir=$(cd "$1" && pwd)
generator=$2
shift 2
work="$dir/plant-$$"
rm -rf "$work"
mkdir -p "$work"
"$generator" --out "$work" "$@"
if [ "$append" = 1 ]; then
    mariadb --no-defaults --socket="$dir/mysqld.sock" -u root --local-infile=1 vrh_work \
        -e "LOAD DATA LOCAL INFILE '$work/readings.tsv' INTO TABLE machine_running_rec CHARACTER SET utf8mb4 (machine_num, rec_time, temperature, RH)"
    rm -rf "$work"
    exit 0
fi
mariadb --no-defaults --socket="$dir/mysqld.sock" -u root --local-infile=1 vrh_work <<SQL
SET unique_checks = 0;
TRUNCATE TABLE machines;
TRUNCATE TABLE machine_running_rec;
TRUNCATE TABLE workroom_plans;
TRUNCATE TABLE workroom_plan_machines;
LOAD DATA LOCAL INFILE '$work/plans.tsv' INTO TABLE workroom_plans
    CHARACTER SET utf8mb4 (workroom, revision, saved_by, saved_at, room_width, room_length, left_row_x, right_row_x);
LOAD DATA LOCAL INFILE '$work/plan_machines.tsv' INTO TABLE workroom_plan_machines
    CHARACTER SET utf8mb4 (workroom, machine_num, left_row, position);
LOAD DATA LOCAL INFILE '$work/machines.tsv' INTO TABLE machines
    CHARACTER SET utf8mb4 (machine_num, machine_class, machine_position);
LOAD DATA LOCAL INFILE '$work/readings.tsv' INTO TABLE machine_running_rec
    CHARACTER SET utf8mb4 (machine_num, rec_time, temperature, RH);
SQL
rm -rf "$dir/plans"
mv "$work/plans" "$dir/plans"
rm -rf "$work"
