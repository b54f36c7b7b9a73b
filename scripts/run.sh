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
# The administrator's demo devices and panes, only where he has none of his own; the automatic log-in only
# when no one is at a display.
if [ -z "${DISPLAY:-}" ]; then
  bash scripts/demouser.sh "$run" --unattended
else
  bash scripts/demouser.sh "$run"
fi

# The simulated devices stay up while any program of this run runs: a log-out ends the program started here and a
# copy of it logs in again (scripts/demodevices.sh).
source scripts/demodevices.sh
devsim=build/tools/devsim
demo_conf=platform/devsim/examples/demo.conf
if [ -x "$devsim" ] && [ -f "$demo_conf" ]; then
  demo_devices_start "$devsim" build/devsim.ports "$demo_conf" build/devsim.log
  echo "Simulated devices started (log: build/devsim.log)"
fi

cd "$run/bin"
if [ -n "${DISPLAY:-}" ]; then
  demo_run ./ORV3 "$@"
else
  rm -f ../screenshot.png
  # The restored layout (the demo preview.xml, scripts/demouser.sh) opens the demo recorder's four channels in panes 1-4 (opening them
  # again with ORV3_OPEN_VIDEO would close them); the screenshot waits until they show pictures.
  # At the end of the wait the X server goes away, and the program ends as it does when a display is lost.
  status=0
  ORV3_WATCH_VIDEO="1:0,1:1,1:2,1:3" ORV3_SCREENSHOT="$PWD/../screenshot.png" \
    timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" ./ORV3 "$@" || status=$?
  if [ -s ../screenshot.png ]; then
    echo "Screenshot of the main window: build/run/screenshot.png"
  else
    if [ "$status" -eq 124 ] && ! grep -qi '^AutoLogin=true' ../User/Config.ini 2>/dev/null; then
      echo "No screenshot was written: the login box waited 120 s for a password (the administrator has one of" \
        "his own, so the demo does not log in by itself; run it on a display, or log in once with" \
        "'Auto login' ticked)" >&2
    elif [ "$status" -eq 124 ]; then
      echo "No screenshot was written: the main window showed no pictures within 120 s (see build/devsim.log)" >&2
    else
      echo "No screenshot was written: ORV3 ended with status $status before its main window was shown" >&2
    fi
    exit 1
  fi
fi
