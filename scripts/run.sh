#!/usr/bin/env bash
# Installs what is missing, builds the program and what it runs, starts simulated devices and runs ORV3 from its
# program folder.
# Without a display it runs under Xvfb, logs in as the default administrator, saves a screenshot of the
# main window to build/run/screenshot.png and exits.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Only what the demo runs; scripts/test.sh builds the test programs.
ORV3_BUILD_TARGETS=orv3_demo bash scripts/build.sh

run=build/run
config=$run/User/Config.ini

# Sets key=value in [section] of an INI file, adding the section or key when missing.
ini_set() {
  local file=$1 section=$2 key=$3 value=$4 tmp
  tmp=$(mktemp)
  awk -v s="[$section]" -v k="$key" -v v="$value" '
    function flush() { if (insec && !done) { print k "=" v; done = 1 } }
    /^\[/ { flush(); insec = ($0 == s); if (insec) seen = 1 }
    insec && index($0, k "=") == 1 { if (!done) { print k "=" v; done = 1 }; next }
    { print }
    END { flush(); if (!seen) { print s; print k "=" v } }' "$file" > "$tmp"
  mv "$tmp" "$file"
}

touch "$config"

# The administrator gets devsim's demo devices while his list holds no device and no group of his own.
demo_data=$run/User/admin/data.xml
if [ ! -s "$demo_data" ] || { ! grep -q "<Device " "$demo_data" && [ "$(grep -c "<Org " "$demo_data")" -le 1 ]; }; then
  mkdir -p "$(dirname "$demo_data")"
  cat > "$demo_data.tmp" <<'XML'
<?xml version="1.0" encoding="UTF-8" ?>
<GlobalID ID="10" />
<DeviceInfo>
    <Device ID="1" bIp="0" MAC="00:1a:2b:10:00:01" DevName="Demo recorder" Adress="127.0.0.1" Port="9101" UserName="admin" PassWord="123456" TotalChannel="4" DigitChannel="0" AlarmChannel="4" DevFac="0" DevType="1" OrgID="1" />
    <Device ID="2" bIp="0" MAC="00:1a:2b:10:00:02" DevName="Demo camera" Adress="127.0.0.12" Port="9101" UserName="admin" PassWord="123456" TotalChannel="1" DigitChannel="0" AlarmChannel="1" DevFac="0" DevType="2" OrgID="1" />
</DeviceInfo>
<OrgInfo>
    <Org ID="0" OrgID="0" OrgName="Root">
        <Org ID="1" OrgID="0" OrgName="Demo" />
    </Org>
</OrgInfo>
XML
  mv "$demo_data.tmp" "$demo_data"
  echo "The administrator's device list holds devsim's demo devices ($demo_data)"
fi

# The administrator's live panes come back at start: the demo recorder's four channels.
admin_config=$run/User/admin/Config.ini
touch "$admin_config"
ini_set "$admin_config" Basic RecoverPreview true
cat > "$run/User/admin/preview.xml.tmp" <<'XML'
<?xml version="1.0" encoding="UTF-8" ?>
<preview>
    <monitor ScreenNumber="4" bProj="0" ProjName="">
        <Wnd WndNo="0" RealPlayType="1" DevID="1" ChannelNo="0" PlayStatus="1" ShowType="0" supportSVAC="0" ROI="0" DECPW="" />
        <Wnd WndNo="1" RealPlayType="1" DevID="1" ChannelNo="1" PlayStatus="1" ShowType="0" supportSVAC="0" ROI="0" DECPW="" />
        <Wnd WndNo="2" RealPlayType="1" DevID="1" ChannelNo="2" PlayStatus="1" ShowType="0" supportSVAC="0" ROI="0" DECPW="" />
        <Wnd WndNo="3" RealPlayType="1" DevID="1" ChannelNo="3" PlayStatus="1" ShowType="0" supportSVAC="0" ROI="0" DECPW="" />
    </monitor>
</preview>
XML
mv "$run/User/admin/preview.xml.tmp" "$run/User/admin/preview.xml"

if [ -z "${DISPLAY:-}" ]; then
  # Unattended: log in as the default administrator (empty password).
  ini_set "$config" Login User admin
  ini_set "$config" Login RemeberPW true
  ini_set "$config" Login AutoLogin true
  ini_set "$config" Login PW CBEEECD000105EA6
fi

devsim_pid=""
devsim=build/tools/devsim
demo_conf=platform/devsim/examples/demo.conf
if [ -x "$devsim" ] && [ -f "$demo_conf" ]; then
  "$devsim" --ports-file build/devsim.ports "$demo_conf" > build/devsim.log 2>&1 &
  devsim_pid=$!
  echo "Simulated devices started (log: build/devsim.log)"
fi
cleanup() { [ -n "$devsim_pid" ] && kill "$devsim_pid" 2>/dev/null || true; }
trap cleanup EXIT

cd "$run/bin"
if [ -n "${DISPLAY:-}" ]; then
  ./ORV3 "$@"
else
  rm -f ../screenshot.png
  # The restored layout (preview.xml above) opens the demo recorder's four channels in panes 1-4 (opening them
  # again with ORV3_OPEN_VIDEO would close them); the screenshot waits until they show pictures.
  ORV3_WATCH_VIDEO="1:0,1:1,1:2,1:3" ORV3_SCREENSHOT="$PWD/../screenshot.png" \
    timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" ./ORV3 "$@"
  if [ -s ../screenshot.png ]; then
    echo "Screenshot of the main window: build/run/screenshot.png"
  else
    echo "No screenshot was written" >&2
    exit 1
  fi
fi
