#!/usr/bin/env bash
# Takes the README's screenshot: the program on a day of the demo plant, in a real window under
# Xvfb, written to docs/screenshot.png. Needs a build (./run build) and the demo's packages;
# installs xvfb, x11-apps and imagemagick when they are missing.
#   tools/screenshot.sh [OUT.png [WIDTHxHEIGHT [SCALE [X,Y ...]]]]   (default 1600x900, scale 1)
# At a size other than the default the window fills the screen. Each X,Y is a click (xdotool)
# before the picture is taken: the humidity mode's radio button, the marking button.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/docs/screenshot.png"}
screen=${2:-1600x900}
scale=${3:-1}
clicks=("${@:4}")
args=(--skip-upgrade)
[ "$screen" = 1600x900 ] || args+=(--full-screen)
work="$root/build/screenshot"
for p in xvfb x11-apps imagemagick xdotool; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
        { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p" >/dev/null; }
done
"$root/tools/private_db.sh" start "$work/db"
cleanup() {
    [ -n "${program:-}" ] && kill "$program" 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    "$root/tools/private_db.sh" stop "$work/db"
}
trap cleanup EXIT
set -a
. "$work/db/env"
set +a
"$root/tools/fill_plant.sh" "$work/db" "$root/build/tools/zudazu_plant_generator" --days 1 >/dev/null
home="$work/data"
dir="$home/Varnholt/zudazu"
rm -rf "$home"
mkdir -p "$dir"
(umask 077; printf '[AppDB]\nhost=127.0.0.1\nport=%s\npassword=%s\n[ErpDB]\nhost=127.0.0.1\nport=%s\npassword=%s\n' \
    "$ZUDAZU_DB_PORT" "$ZUDAZU_DB_APP_PASSWORD" "$ZUDAZU_DB_PORT" "$ZUDAZU_DB_ERP_PASSWORD" >"$dir/zudazu.cnf")
printf '查看温湿度场.车间=三车间\r\n' >"$dir/zudazu.cfg"
# A free display number: Xvfb picks it and writes it to the pipe.
exec 3< <(Xvfb -displayfd 1 -screen 0 "${screen}x24" 2>/dev/null & echo "pid $!")
read -r _ xvfb <&3
read -r number <&3
display=:$number
# The program opens on 三车间 at the current time, which the day of samples ends with.
DISPLAY=$display QT_SCALE_FACTOR=$scale XDG_DATA_HOME="$home" "$root/build/src/app/zudazu" "${args[@]}" \
    >/dev/null 2>&1 &
program=$!
sleep 6
for c in "${clicks[@]}"; do
    DISPLAY=$display xdotool mousemove "${c%,*}" "${c#*,}" click 1
    sleep 2
done
DISPLAY=$display xwd -root -silent | convert xwd:- "$out"
echo "$out"
