#!/usr/bin/env bash
# Root running the real program in an ordinary user's User folder (an administrator helping out, sudo): what root
# makes or replaces stays the user's and his next run reads it, a link another user placed is never written
# through, a kept change in a state folder not root's own is not read, and a layout the user may not write is left
# and shown as it is, told once.
#
# Usage (as root, from the source tree, after building orv3_demo):
#   bench/userfolder/userfolder.sh [build dir (build)]
# Two users are made for the run (orv3walk, the folder's owner, and orv3other) and removed at its end with their
# homes. Each check prints PASS or FAIL with what it saw; the script fails when a check failed or could not run,
# and when it is not run as root.
set -u
umask 022

build=${1:-build}
if [ "$(id -u)" -ne 0 ]; then
  echo "FAIL: not run as root: the checks are about root's runs in another user's folder" >&2
  exit 2
fi
run=$(cd "$build/run" 2> /dev/null && pwd) || { echo "FAIL: no run folder in $build" >&2; exit 2; }
devsim=$(cd "$build/tools" 2> /dev/null && pwd)/devsim
for f in "$run/bin/ORV3" "$run/bin/Archiver3" "$devsim" "$run/Language/English.ini"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "FAIL: $f is missing (build orv3_demo)" >&2; exit 2; }
done
src=$(cd "$(dirname "$0")/../.." && pwd)

owner=orv3walk
other=orv3other
# Every wait is bounded by this (seconds): generous, for a busy machine.
bound=${USERFOLDER_BOUND:-120}
work=$(mktemp -d /var/tmp/orv3-userfolder-XXXXXX)
chmod 0755 "$work"
failed=0
devsim_pid=
program_pid=

cleanup() {
  [ -z "$program_pid" ] || { kill -KILL "$program_pid" 2> /dev/null; wait "$program_pid" 2> /dev/null; }
  [ -z "$devsim_pid" ] || { kill "$devsim_pid" 2> /dev/null; wait "$devsim_pid" 2> /dev/null; }
  chattr -i "/home/$owner/orv3/User/admin/preview.xml" 2> /dev/null
  if [ -n "${USERFOLDER_KEEP:-}" ]; then
    mkdir -p /var/tmp/orv3-userfolder-logs && cp "$work"/*.log /var/tmp/orv3-userfolder-logs/ 2> /dev/null
  fi
  for u in "$owner" "$other"; do
    id "$u" > /dev/null 2>&1 && userdel -r "$u" > /dev/null 2>&1
    # Qt's runtime folder of a user without one of his own.
    rm -rf "/tmp/runtime-$u"
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failed=1; }

for u in "$owner" "$other"; do
  if id "$u" > /dev/null 2>&1; then
    echo "FAIL: user $u exists already (an earlier run cut short?); remove it first" >&2
    trap - EXIT
    rm -rf "$work"
    exit 2
  fi
  useradd -m -d "/home/$u" -s /bin/sh -U "$u" || { echo "FAIL: cannot make user $u" >&2; exit 2; }
done
home=/home/$owner
inst=$home/orv3
user=$inst/User
as_owner() { setpriv --reuid="$owner" --regid="$owner" --init-groups "$@"; }
as_other() { setpriv --reuid="$other" --regid="$other" --init-groups "$@"; }

# A camera on loopback for each add (a device list takes one address and port once).
devsim_conf="search-port = 0
control-port = 0
"
for n in $(seq 12); do
  devsim_conf+="[device cam$n]
make = rowan
kind = IPC
channels = 1
"
done
"$devsim" --ports-file "$work/devsim.ports" --config-text "$devsim_conf" > "$work/devsim.log" 2>&1 &
devsim_pid=$!
for _ in $(seq $((bound * 10))); do
  grep -q '^ready' "$work/devsim.ports" 2> /dev/null && break
  sleep 0.1
done
cams=0
cam_port() { awk -v n="cam$1" '$1 == "device" && $2 == n { print $5 }' "$work/devsim.ports" 2> /dev/null; }
[ -n "$(cam_port 12)" ] || { echo "FAIL: the simulated camera did not start (see $work/devsim.log)" >&2; exit 2; }

# The user's installation, laid out by himself: the program and its files, his User folder from the installation's
# defaults, logging in by himself with the default administrator's empty password, restoring his panes.
lay_out() {
  as_owner sh -c "umask 077 && mkdir -p '$inst/bin' '$inst/Language' && cp '$run/bin/ORV3' '$run/bin/Archiver3' '$inst/bin/' \
    && ln -s '$run/bin/SDK' '$inst/bin/SDK' && ln -s '$run/Resources' '$inst/Resources' \
    && cp '$run/Language/English.ini' '$inst/Language/' && cp -r '$src/dist/User' '$inst/User' \
    && chmod -R go-rwx '$inst/User'" || return 1
  as_owner sed -i -e 's/^RemeberPW=.*/RemeberPW=true/' -e 's/^AutoLogin=.*/AutoLogin=true/' \
    -e 's/^User=.*/User=admin\nPW=CBEEECD000105EA6/' "$user/Config.ini" \
    && as_owner sed -i -e 's/^RecoverPreview=.*/RecoverPreview=true/' "$user/admin/Config.ini" \
    && printf '%s\n' '<?xml version="1.0" encoding="UTF-8" ?>' '<GlobalID ID="1" />' '<DeviceInfo>' '</DeviceInfo>' \
      '<OrgInfo>' '    <Org ID="0" OrgID="0" OrgName="Root">' '        <Org ID="1" OrgID="0" OrgName="Site" />' \
      '    </Org>' '</OrgInfo>' | as_owner sh -c "umask 077 && cat > '$user/admin/data.xml'"
}

# run_start <who: owner|other|root> <label> [VAR=value ...]: starts the program (offscreen) from the installation's
# program folder; returns once its window is up (its edits file, empty, was taken).
run_start() {
  local who=$1 label=$2
  shift 2
  local log=$work/$label.log
  edits_dir=$work/$label.edits.d
  mkdir -p "$edits_dir"
  local runner=(env -i)
  local runner_home=/root
  case $who in
    owner) runner=(setpriv --reuid="$owner" --regid="$owner" --init-groups env -i); runner_home=$home ;;
    other) runner=(setpriv --reuid="$other" --regid="$other" --init-groups env -i); runner_home=/home/$other ;;
  esac
  [ "$who" = owner ] && chown "$owner:$owner" "$edits_dir"
  [ "$who" = other ] && chown "$other:$other" "$edits_dir"
  edits=$edits_dir/edits
  : > "$edits"
  [ "$who" = root ] || chown --reference="$edits_dir" "$edits"
  (cd "$inst/bin" && exec "${runner[@]}" PATH=/usr/bin:/bin HOME="$runner_home" QT_QPA_PLATFORM=offscreen \
    ORV3_TIPS_AUTOCLOSE=1 ARCHIVER3_PORT=0 ORV3_BACKUP_PORT=0 ORV3_DEVICE_EDITS="$edits" "$@" ./ORV3) \
    > "$log" 2>&1 &
  program_pid=$!
  program_log=$log
  local i
  for i in $(seq $((bound * 10))); do
    [ -e "$edits" ] || return 0
    kill -0 "$program_pid" 2> /dev/null || { echo "  ($label ended before its window: see below)"; tail -5 "$log"; return 1; }
    sleep 0.1
  done
  echo "  ($label: no window within ${bound} s)"
  return 1
}

# run_add <name> <pane>: the camera added as the Devices page adds it, its channel opened in that pane.
run_add() {
  local tmp=$edits_dir/next
  cams=$((cams + 1))
  echo "add $1 127.0.0.1 $(cam_port $cams) 0 $group admin - $2" > "$tmp"
  chown --reference="$edits_dir" "$tmp"
  mv "$tmp" "$edits"
  wait_line "opened [0-9]*:0 in pane $2"
}

wait_line() {
  local i
  for i in $(seq $((bound * 10))); do
    grep -q -- "$1" "$program_log" && return 0
    kill -0 "$program_pid" 2> /dev/null || break
    sleep 0.1
  done
  echo "  (no line '$1' in $program_log)"
  return 1
}

# run_end: SIGTERM, as a session's end sends it; the program's status (124 when it did not end in time).
run_end() {
  local i
  kill -TERM "$program_pid" 2> /dev/null
  for i in $(seq $((bound * 10))); do
    kill -0 "$program_pid" 2> /dev/null || break
    sleep 0.1
  done
  if kill -0 "$program_pid" 2> /dev/null; then
    kill -KILL "$program_pid"
    wait "$program_pid" 2> /dev/null
    program_pid=
    return 124
  fi
  wait "$program_pid"
  local status=$?
  program_pid=
  return $status
}

# Owner, group, mode and inode of everything under the User folder.
snapshot() { (cd "$user" && find . -printf '%p %u %g %m %i\n' | sort); }

# The boxes the run showed whose text holds the words.
boxes() { grep -c "^TipsDlg: .*$1" "$program_log"; }

# The panes the start opened from the layout, and where it read it.
restored() { grep -o 'start: the layout read from [^ ]*: [0-9]* panes opened' "$program_log" | tail -1; }

echo "== the user's own first run"
lay_out || { echo "FAIL: cannot lay out the user's installation" >&2; exit 2; }
# His site's group takes the adds.
group=1
if run_start owner first; then
  run_add OwnCam 1 || fail "the user's first run could not add his camera"
  run_end || fail "the user's first run ended with status $?"
else
  fail "the user's first run did not show its window"
fi
for f in data.xml preview.xml Config.ini admin/Config.ini; do
  [ -f "$user/${f#admin/}" ] || [ -f "$user/admin/$f" ] || [ -f "$user/$f" ] || fail "his first run made no $f"
done
echo "  his files: $(cd "$user" && find . -type f | sort | tr '\n' ' ')"
cp -a "$user" "$work/user-first"

root_state=$work/rootstate
mkdir -m 0700 "$root_state"

echo "== 1. root runs in the user's folder, adds a camera, changes the layout, ends on a TERM"
# His log's databases made anew by root's run (a folder copied without them, a log he removed).
rm -f "$user"/*.db
before=$(snapshot)
if run_start root root1 XDG_STATE_HOME="$root_state"; then
  run_add RootCam 2 || fail "root's run could not add its camera"
  run_end || fail "root's run ended with status $?"
  after=$(snapshot)
  bad=$(echo "$after" | awk -v u="$owner" '$2 != u || $3 != u')
  [ -z "$bad" ] && pass "every file under User is still $owner:$owner" \
    || fail "files under User not the user's after root's run: $(echo "$bad" | tr '\n' ';')"
  # A file that was there keeps its mode; a new one is readable and writable by its owner alone.
  changed=$(join -j1 <(echo "$before" | awk '{ print $1, $4 }') <(echo "$after" | awk '{ print $1, $4 }') \
    | awk '$2 != $3')
  [ -z "$changed" ] && pass "every file that was there keeps its mode" \
    || fail "modes changed by root's run: $(echo "$changed" | tr '\n' ';')"
  made=$(comm -13 <(echo "$before" | awk '{ print $1, $5 }' | sort) <(echo "$after" | awk '{ print $1, $5 }' | sort) \
    | awk '{ print $1 }')
  echo "  made or replaced by root: $(echo "$made" | tr '\n' ' ')"
  grep -q 'DevName="RootCam"' "$user/admin/data.xml" 2> /dev/null && pass "root's camera is in the user's device list" \
    || fail "root's camera is not in the user's device list"
  if run_start owner owner1; then
    sawcam=$(restored)
    run_add OwnCam2 3 || fail "the user's next run could not add a camera"
    run_end || fail "the user's next run ended with status $?"
    echo "  his next start: $sawcam"
    case $sawcam in
      *"/preview.xml: 2 panes opened") pass "his next run opened both panes of root's layout (root's camera read)" ;;
      *) fail "his next run did not open root's layout's two panes: '$sawcam'" ;;
    esac
    grep -q 'DevName="RootCam"' "$user/admin/data.xml" && grep -q 'DevName="OwnCam2"' "$user/admin/data.xml" \
      && pass "his next run read root's list and saved his own camera with it" \
      || fail "his next run's list lacks root's camera or his own"
    told=$(grep -c '^TipsDlg:' "$program_log")
    [ "$told" -eq 0 ] && pass "his next run showed no box" \
      || fail "his next run showed $told boxes: $(grep '^TipsDlg:' "$program_log" | tr '\n' ';')"
    grep -qi 'permission denied\|unable to open\|cannot open\|readonly database\|read-only database' "$program_log" \
      && fail "his next run could not open a file: $(grep -i 'permission denied\|unable to open\|cannot open\|database' "$program_log" | head -3 | tr '\n' ';')" \
      || pass "his next run opened every file (his log included)"
  else
    fail "the user's next run did not show its window"
  fi
else
  fail "root's run did not show its window"
fi

echo "== 2. another user's links where root saves"
sha_before=()
secret_marker="root-only-$(date +%s%N)"
# The user shares his folder: another user may pass into it and write the folder of his files.
mkdir "$work/shared-backup" && cp -a "$user/admin/." "$work/shared-backup/"
chmod 0711 "$home" "$inst" "$user"
chmod 0777 "$user/admin"
for f in data.xml preview.xml Config.ini; do
  echo "$secret_marker $f" > "$work/secret-$f"
  chmod 0600 "$work/secret-$f"
  sha_before[${#sha_before[@]}]=$(sha256sum < "$work/secret-$f")
  as_other sh -c "mv '$user/admin/$f' '$user/admin/$f.his' 2> /dev/null; ln -s '$work/secret-$f' '$user/admin/$f'"
done
if run_start root root2 XDG_STATE_HOME="$root_state"; then
  run_add LinkCam 4 || echo "  (the camera was not opened: its list is the other user's link)"
  run_end || fail "root's run beside the links ended with status $?"
  i=0
  for f in data.xml preview.xml Config.ini; do
    [ "$(sha256sum < "$work/secret-$f")" = "${sha_before[$i]}" ] && [ "$(stat -c %U%a "$work/secret-$f")" = root600 ] \
      && pass "$f: the file another user's link leads to is left as it was" \
      || fail "$f: root wrote through another user's link to $work/secret-$f"
    [ -L "$user/admin/$f" ] || echo "  ($f: the link was replaced by a file)"
    i=$((i + 1))
  done
  leaked=$(grep -rl -- "$secret_marker" "$user" "$root_state" 2> /dev/null | grep -v '^$')
  [ -z "$leaked" ] && pass "nothing of the root-only files was copied into the user's folder or the state folder" \
    || fail "root-only bytes copied to: $(echo "$leaked" | tr '\n' ' ')"
fi
for f in data.xml preview.xml Config.ini; do
  rm -f "$user/admin/$f" "$user/admin/$f.his"
  cp -a "$work/shared-backup/$f" "$user/admin/$f"
done
chmod 0700 "$user/admin" "$user" "$inst" "$home"

echo "== 3. a kept change in a state folder not root's own"
sha1() { printf '%s' "$1" | sha1sum | cut -c1-"$2"; }
named=$(readlink -f "$inst")
folder_name="$(basename "$named" | sed 's/[^A-Za-z0-9._-]/_/g' | cut -c1-40)-$(sha1 "$named" 12)"
kept_name="$(sha1 admin/data.xml 16).0000000000001-1"
# plant <state home> <owner of the plant>: a kept device list holding the device "Planted".
plant() {
  local dir=$1/ORV3/$folder_name
  mkdir -p "$dir"
  sed 's#</DeviceInfo>#    <Device ID="9090" bIp="0" MAC="" DevName="Planted" Adress="127.0.0.9" Port="9" UserName="admin" PassWord="" TotalChannel="1" DigitChannel="0" AlarmChannel="0" DevFac="0" DevType="1" OrgID="'"$group"'" />\n</DeviceInfo>#' \
    "$user/admin/data.xml" > "$dir/$kept_name.kept"
  printf '%s' admin/data.xml > "$dir/$kept_name.for"
  chmod 0700 "$1" "$1/ORV3" "$dir"
  chmod 0600 "$dir/$kept_name.kept" "$dir/$kept_name.for"
  chown -R "$2:$2" "$1"
}
state_run() {
  cp -a "$user/admin/data.xml" "$work/data-before-$1.xml"
  if run_start root "root3-$1" XDG_STATE_HOME="$2" "${@:3}"; then
    run_end || fail "$1: root's run ended with status $?"
  else
    fail "$1: root's run did not show its window"
  fi
}
grep -q '</DeviceInfo>' "$user/admin/data.xml" || fail "the user's list has no device part to plant into"
# A state folder of root's own: the plant is read (the kept change is found where it should be).
plant "$work/state-own" root
state_run own "$work/state-own"
grep -q 'DevName="Planted"' "$user/admin/data.xml" && pass "control: a kept change in root's own state folder is read" \
  || fail "control: root's own kept change was not read (the plant is not where the program keeps changes)"
cp -a "$work/data-before-own.xml" "$user/admin/data.xml"
chown "$owner:$owner" "$user/admin/data.xml"
plant "$work/state-other" "$other"
state_run owned "$work/state-other"
grep -q 'DevName="Planted"' "$user/admin/data.xml" && fail "a kept change in a state folder $other owns was read" \
  || pass "a kept change in a state folder $other owns is not read"
plant "$work/state-target" root
as_other ln -s "$work/state-target" "/home/$other/state"
state_run linked "/home/$other/state"
grep -q 'DevName="Planted"' "$user/admin/data.xml" && fail "a kept change behind $other's link was read" \
  || pass "a kept change in a state folder $other links is not read"
plant "$home/.local/state" "$owner"
state_run sudo-E "" HOME="$home"
grep -q 'DevName="Planted"' "$user/admin/data.xml" && fail "a kept change in $owner's state home (root with his HOME) was read" \
  || pass "a kept change in $owner's state home (root with his HOME) is not read"
cp -a "$work/data-before-own.xml" "$user/admin/data.xml"
chown "$owner:$owner" "$user/admin/data.xml"

echo "== 4. a layout the user may not write"
# A close's notices are kept and shown at the next start (nobody answers a box as the program ends): told once is
# once over the run that changed the layout and the next start, and never again at the start after that.
layout_row() {
  local label=$1 file=$user/admin/preview.xml
  local sum panes told=0 shown kept
  sum=$(sha256sum < "$file")
  panes=$(grep -o '<Wnd ' "$file" | wc -l)
  if ! run_start root "root4-$label-a" XDG_STATE_HOME="$root_state"; then
    fail "$label: root's run did not show its window"
    return
  fi
  run_add "Cam$label" 4 || fail "$label: the camera was not opened"
  run_end || fail "$label: root's run ended with status $?"
  told=$((told + $(boxes 'is read-only for you')))
  [ "$(sha256sum < "$file")" = "$sum" ] && pass "$label: the layout is left byte for byte" \
    || fail "$label: the layout was written"
  kept=$(find "$root_state" -name '*.kept' 2> /dev/null | tr '\n' ' ')
  [ -z "$kept" ] && pass "$label: nothing kept to take its place" || fail "$label: kept copies: $kept"
  for next in b c; do
    if ! run_start root "root4-$label-$next" XDG_STATE_HOME="$root_state"; then
      fail "$label: start $next did not show its window"
      return
    fi
    shown=$(restored)
    run_end || fail "$label: start $next ended with status $?"
    case $shown in
      *"$file: $panes panes opened") pass "$label: start $next shows it as it is ($panes panes from the file)" ;;
      *) fail "$label: start $next showed '$shown', the file holds $panes panes" ;;
    esac
    grep -q '^TipsDlg: .*kept in your own state folder' "$program_log" \
      && fail "$label: start $next says the layout was kept elsewhere"
    [ "$next" = b ] && told=$((told + $(boxes 'is read-only for you')))
    [ "$next" = c ] && [ "$(boxes 'is read-only for you')" -ne 0 ] && fail "$label: told again at the start after the next"
  done
  [ "$told" -eq 1 ] && pass "$label: told once (read-only)" || fail "$label: told $told times"
  [ "$(sha256sum < "$file")" = "$sum" ] || fail "$label: a later start wrote the layout"
}
chmod 0444 "$user/admin/preview.xml"
layout_row "his-own-0444"
chown "$other:$other" "$user/admin/preview.xml"
layout_row "another-users-0444"
chown "$owner:$owner" "$user/admin/preview.xml"
chmod 0600 "$user/admin/preview.xml"
if chattr +i "$user/admin/preview.xml" 2> /dev/null; then
  layout_row "immutable"
  chattr -i "$user/admin/preview.xml"
else
  echo "SKIP: immutable: the file system does not let chattr +i"
fi

echo
if [ "$failed" -eq 0 ]; then
  echo "every check passed"
  exit 0
fi
echo "some checks failed (USERFOLDER_KEEP=1 keeps the runs' logs in /var/tmp/orv3-userfolder-logs)"
exit 1
