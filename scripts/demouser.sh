#!/usr/bin/env bash
# Prepares the default administrator's files of a run folder for the demo (scripts/run.sh), never over what is
# his own:
# - while his device list is missing, or is a list with no device and no group of his own, it gets devsim's
#   demo devices;
# - with that demo list, while he has no pane layout of his own (no preview.xml), the demo recorder's four
#   channels become his restored panes (Basic/RecoverPreview on);
# - with --unattended (no one at a display), while his password is the empty default, he is logged in
#   automatically.
# Usage: scripts/demouser.sh <run folder> [--unattended]
set -euo pipefail
run=${1:?usage: demouser.sh <run folder> [--unattended]}
unattended=false
[ "${2:-}" = --unattended ] && unattended=true
# Everything under User/ is the owner's only.
umask 077

admin=$run/User/admin
config=$run/User/Config.ini
admin_config=$admin/Config.ini
demo_data=$admin/data.xml
preview=$admin/preview.xml

# Sets key=value in [section] of an INI file, adding the section or key when missing. The file is replaced
# (through a file beside it) only when that changes it.
ini_set() {
  local file=$1 section=$2 key=$3 value=$4 tmp
  [ -e "$file" ] || : > "$file"
  tmp=$(mktemp "$file.XXXXXX")
  awk -v s="[$section]" -v k="$key" -v v="$value" '
    function flush() { if (insec && !done) { print k "=" v; done = 1 } }
    /^\[/ { flush(); insec = ($0 == s); if (insec) seen = 1 }
    insec && index($0, k "=") == 1 { if (!done) { print k "=" v; done = 1 }; next }
    { print }
    END { flush(); if (!seen) { print s; print k "=" v } }' "$file" > "$tmp"
  if cmp -s "$tmp" "$file"; then
    rm -f "$tmp"
  else
    mv "$tmp" "$file"
  fi
}

# True while the device list is run.sh's to fill: missing, empty, or a whole list in plain text whose only
# elements are the list's own and the root group, each closed. Anything else (a device or a group of his, a
# comment, another encoding, a cut or damaged file) is the administrator's and stays.
devices_are_for_demo() {
  [ -e "$demo_data" ] || [ -L "$demo_data" ] || return 0
  [ -f "$demo_data" ] && [ -r "$demo_data" ] || return 1
  # The program's first start leaves an empty file.
  [ -s "$demo_data" ] || [ -L "$demo_data" ] || return 0
  tr '\r\n\t' '   ' < "$demo_data" | grep -aoE '<[^<>]*>?' | awk '
    /^<\?.*\?>$/ { next }
    !/>$/ || /^<!/ || !match($0, /^<\/?[A-Za-z]+/) { bad = 1; next }
    { name = substr($0, 2, RLENGTH - 1) }
    name ~ /^\// { if (depth == 0 || stack[depth] != substr(name, 2)) bad = 1; else depth--; next }
    name == "Org" { if (++orgs > 1 || depth != 1 || stack[1] != "OrgInfo") bad = 1 }
    name == "DeviceInfo" || name == "OrgInfo" { list = 1 }
    name != "Org" && (depth != 0 || (name != "GlobalID" && name != "DeviceInfo" && name != "OrgInfo")) { bad = 1 }
    !/\/>$/ { stack[++depth] = name }
    END { exit !(list && !bad && depth == 0) }'
}

mkdir -p "$admin"
demo_list=false
if devices_are_for_demo; then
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
  demo_list=true
  echo "The administrator's device list holds devsim's demo devices ($demo_data)"
fi

# The demo layout names the demo recorder (device 1), so it comes only with the demo list.
if $demo_list && [ ! -e "$preview" ] && [ ! -L "$preview" ]; then
  cat > "$preview.tmp" <<'XML'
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
  mv "$preview.tmp" "$preview"
  ini_set "$admin_config" Basic RecoverPreview true
  echo "The administrator's live panes come back at start with the demo recorder's four channels ($preview)"
fi

# No one can type a password: the default administrator logs in by himself with his empty password. A password
# of his own is never replaced in the log-in settings by the empty one (his own automatic log-in stays as he set
# it).
empty_password=CBEEECD000105EA6
if $unattended; then
  if grep -q "UserPassword=\"$empty_password\"" "$admin/userinfo.xml" 2>/dev/null; then
    ini_set "$config" Login User admin
    ini_set "$config" Login RemeberPW true
    ini_set "$config" Login AutoLogin true
    ini_set "$config" Login PW "$empty_password"
  else
    echo "The administrator has a password of his own: his log-in settings stay as they are" \
      "(the unattended run logs in only where he set an automatic log-in)" >&2
  fi
fi
