#!/usr/bin/env bash
# Prepares the default administrator's files of a run folder for the demo (scripts/run.sh), never over what is
# his own:
# - while his device list is missing, or is a list with no device and no group of his own, it gets devsim's
#   demo devices;
# - with that demo list, while he has no pane layout of his own (no preview.xml), the demo recorder's four
#   channels become his restored panes (Basic/RecoverPreview on);
# - with --unattended (no one at a display), while his password is the empty default, he is logged in
#   automatically.
# Every file is written whole through a file beside it, or not at all: where one cannot be (a full disk) the
# script says so in one line and stops, and a later run with room finishes the rest (it knows its own demo list).
# A file the user made read-only is left as it is, and said.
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

# Files are written through a link the user made (chains too): the new text goes where it leads and the link
# stays. A temporary file of an edit cut short goes with the script (the program removes one left by a power
# loss: it is named as its own saves' temporary files are).
tmp_file=
trap '[ -z "$tmp_file" ] || rm -f -- "$tmp_file"' EXIT
save_target() {
  local file=$1
  if [ -L "$file" ]; then
    readlink -f -- "$file" 2>/dev/null || printf '%s\n' "$file"
  else
    printf '%s\n' "$file"
  fi
}

# A file that could not be written whole (a full disk): said in one line, and the script stops. Every file stays
# whole, the old one or the new one; a later run with room finishes the rest.
cannot_write() {
  [ -z "$tmp_file" ] || rm -f -- "$tmp_file"
  tmp_file=
  echo "$1 could not be written (its disk may be full): it is left as it was and the demo is prepared only" \
    "in part; run this script again once there is room" >&2
  exit 1
}

# A new temporary file beside the file the text goes to.
new_tmp_file() {
  tmp_file=$(mktemp "$1.tmp-XXXXXX" 2>/dev/null) || { tmp_file=; return 1; }
}

# Replaces the file with the temporary one once it is on the disk; false when that fails.
replace_with_tmp() {
  sync -- "$tmp_file" 2>/dev/null && mv -- "$tmp_file" "$1" 2>/dev/null || return 1
  tmp_file=
}

# Writes the text as the whole file (through a file beside it, checked against the text before it replaces the
# old one), or stops the script.
write_whole() {
  local file=$1 text=$2 target
  target=$(save_target "$file")
  new_tmp_file "$target" || cannot_write "$file"
  { printf '%s' "$text" > "$tmp_file"; } 2>/dev/null || cannot_write "$file"
  printf '%s' "$text" | cmp -s - "$tmp_file" || cannot_write "$file"
  replace_with_tmp "$target" || cannot_write "$file"
}

# Whether the user made the file read-only (its owner's write bit off, or not writable here): the program
# leaves such a file as it is, and so does this script.
read_only() {
  local target
  target=$(save_target "$1")
  [ -f "$target" ] && { [ ! -w "$target" ] || (( (8#$(stat -c %a -- "$target") & 8#200) == 0 )); }
}

# Whether an INI file can be edited here; said on stderr when it cannot. A folder or another thing that is no
# file under its name is left alone, and so is UTF-16 or UTF-32 text (NUL bytes): lines added in ASCII would
# not read. The program reads such a file as it is and writes it as UTF-8 at its first save.
ini_editable() {
  local file=$1 target
  target=$(save_target "$file")
  if [ -e "$target" ] && { [ ! -f "$target" ] || [ ! -r "$target" ]; }; then
    echo "$file is not a file this script can read: its settings are left as they are" >&2
    return 1
  fi
  if read_only "$file"; then
    echo "$file is read-only: this script does not write it, its settings are left as they are" >&2
    return 1
  fi
  if [ -f "$target" ] && ! LC_ALL=C tr -d '\000' < "$target" | cmp -s - "$target"; then
    echo "$file is written in UTF-16 or UTF-32: this script does not edit it, its settings are left as they are" >&2
    return 1
  fi
  return 0
}

# Sets key=value in [section] of an INI file, adding the section or key when missing, in the file's own form.
# A line ends at CR LF, at CR alone or at LF alone, as QSettings reads it, whatever the other lines end with;
# every line keeps its own end and every other line (comments, blanks, other keys) stays as it is. A line added
# takes the first line's end (LF in a file of one line without one), and the last line stays without an end
# when it had none. The UTF-8 byte-order mark stays, and blanks around a section's name or a key are read as
# QSettings reads them. The file is replaced (through a file beside it) only when that changes it.
ini_set() {
  local file=$1 section=$2 key=$3 value=$4 target source final_lf=0
  ini_editable "$file" || return 0
  target=$(save_target "$file")
  # A missing file reads as an empty one; it is made only with its whole text.
  source=$target
  [ -e "$target" ] || source=/dev/null
  # Whether its last byte is LF: awk's records do not tell.
  if [ -s "$target" ] && [ -z "$(tail -c 1 -- "$target" | tr -d '\n')" ]; then
    final_lf=1
  fi
  ini_edited() { LC_ALL=C awk -v s="$section" -v k="$key" -v v="$value" -v final_lf="$final_lf" "$ini_edit" "$source"; }
  new_tmp_file "$target" || cannot_write "$file"
  # Written, then checked against the text meant before it replaces the file.
  ini_edited > "$tmp_file" 2>/dev/null || cannot_write "$file"
  ini_edited | cmp -s - "$tmp_file" || cannot_write "$file"
  if [ -e "$target" ] && cmp -s "$tmp_file" "$target"; then
    rm -f -- "$tmp_file"
    tmp_file=
  else
    replace_with_tmp "$target" || cannot_write "$file"
  fi
}

# The edit of ini_set, an awk program.
ini_edit='
    function trim(t) { sub(/^[ \t]+/, "", t); sub(/[ \t]+$/, "", t); return t }
    # A line out, after the previous line'"'"'s end (one that had none gets the file'"'"'s).
    function out(t, e) { if (started && pend == "") pend = eol; printf "%s%s", pend, t; pend = e; started = 1 }
    function flush() { if (insec && !done) { out(k "=" v, eol); done = 1 } }
    # A record is the text between two LF: each CR in it ends a line of its own, but one just before the LF,
    # which ends the last line with the LF.
    {
      rec = $0
      crlf = rec ~ /\r$/
      if (crlf) rec = substr(rec, 1, length(rec) - 1)
      while ((i = index(rec, "\r")) > 0) { txt[++n] = substr(rec, 1, i - 1); end[n] = "\r"; rec = substr(rec, i + 1) }
      txt[++n] = rec
      end[n] = crlf ? "\r\n" : "\n"
    }
    END {
      # The file'"'"'s last line without its LF.
      if (n > 0 && !final_lf) end[n] = end[n] == "\r\n" ? "\r" : ""
      eol = n > 0 && end[1] != "" ? end[1] : "\n"
      bom = "\357\273\277"
      for (j = 1; j <= n; j++) {
        text = txt[j]
        if (j == 1 && substr(text, 1, 3) == bom) text = substr(text, 4)
        line = trim(text)
        if (line ~ /^\[/) {
          flush()
          name = substr(line, 2); close_at = index(name, "]")
          insec = close_at > 0 && trim(substr(name, 1, close_at - 1)) == s
          if (insec) seen = 1
          out(txt[j], end[j])
          continue
        }
        # (The first line, the only one with the mark, is in no section.)
        if (insec && index(text, "=") > 0 && trim(substr(text, 1, index(text, "=") - 1)) == k) {
          # A second line of the same key would read over the first: it goes.
          if (!done) { out(k "=" v, end[j]); done = 1 }
          continue
        }
        out(txt[j], end[j])
      }
      flush()
      if (!seen) { out("[" s "]", eol); out(k "=" v, eol) }
      # A file that ended without a line end still does.
      printf "%s", (n > 0 && end[n] == "") ? "" : pend
    }'

# True while the device list is run.sh's to fill: missing, empty, or a whole list in plain text whose only
# elements are the list's own and the root group, each closed, beside the program's mark (an empty list the
# program saved: the declaration, the mark and the next id, or the mark alone as earlier versions wrote it).
# Anything else (a device or a group of his, another comment, another encoding, a cut or damaged file) is the
# administrator's and stays.
devices_are_for_demo() {
  [ -e "$demo_data" ] || [ -L "$demo_data" ] || return 0
  [ -f "$demo_data" ] && [ -r "$demo_data" ] || return 1
  # An empty file: nothing written yet.
  [ -s "$demo_data" ] || [ -L "$demo_data" ] || return 0
  tr '\r\n\t' '   ' < "$demo_data" | grep -aoE '<[^<>]*>?' | awk '
    /^<\?.*\?>$/ { next }
    $0 == "<!--ORV3 stored text: UTF-8-->" { if (depth != 0) bad = 1; list = 1; next }
    !/>$/ || /^<!/ || !match($0, /^<\/?[A-Za-z]+/) { bad = 1; next }
    { name = substr($0, 2, RLENGTH - 1) }
    name ~ /^\// { if (depth == 0 || stack[depth] != substr(name, 2)) bad = 1; else depth--; next }
    name == "Org" { if (++orgs > 1 || depth != 1 || stack[1] != "OrgInfo") bad = 1 }
    name == "GlobalID" || name == "DeviceInfo" || name == "OrgInfo" { list = 1 }
    name != "Org" && (depth != 0 || (name != "GlobalID" && name != "DeviceInfo" && name != "OrgInfo")) { bad = 1 }
    !/\/>$/ { stack[++depth] = name }
    END { exit !(list && !bad && depth == 0) }'
}

# The demo's device list, as this script writes it: a list of exactly these bytes is the demo's (an earlier run
# that stopped half done wrote it), not the administrator's own.
demo_list_text=$(cat <<'XML'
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
)$'\n'

demo_layout_text=$(cat <<'XML'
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
)$'\n'

mkdir -p -- "$admin" 2>/dev/null || cannot_write "$admin"
demo_list=false
if [ -f "$demo_data" ] && [ -r "$demo_data" ] && printf '%s' "$demo_list_text" | cmp -s - "$demo_data"; then
  demo_list=true
elif devices_are_for_demo; then
  if read_only "$demo_data"; then
    echo "$demo_data is read-only: this script does not write it, its devices are left as they are" >&2
  else
    write_whole "$demo_data" "$demo_list_text"
    demo_list=true
    echo "The administrator's device list holds devsim's demo devices ($demo_data)"
  fi
fi

# The demo layout names the demo recorder (device 1), so it comes only with the demo list. Its setting is
# written first: a run stopped between the two leaves no layout, which the next run writes.
if $demo_list && [ ! -e "$preview" ] && [ ! -L "$preview" ] && ini_editable "$admin_config"; then
  ini_set "$admin_config" Basic RecoverPreview true
  write_whole "$preview" "$demo_layout_text"
  echo "The administrator's live panes come back at start with the demo recorder's four channels ($preview)"
fi

# No one can type a password: the default administrator logs in by himself with his empty password. A password
# of his own is never replaced in the log-in settings by the empty one (his own automatic log-in stays as he set
# it).
empty_password=CBEEECD000105EA6
if $unattended; then
  if ! grep -q "UserPassword=\"$empty_password\"" "$admin/userinfo.xml" 2>/dev/null; then
    echo "The administrator has a password of his own: his log-in settings stay as they are" \
      "(the unattended run logs in only where he set an automatic log-in)" >&2
  elif ini_editable "$config"; then
    ini_set "$config" Login User admin
    ini_set "$config" Login RemeberPW true
    ini_set "$config" Login AutoLogin true
    ini_set "$config" Login PW "$empty_password"
    # A log-out's "not automatically" that could not be written is kept as a mark beside the file; the
    # unattended run turns automatic log-in on again, so the mark goes with it.
    rm -f "$(dirname "$config")/AutoLogin.off"
  fi
fi
