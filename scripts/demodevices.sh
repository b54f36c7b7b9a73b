# Sourced by scripts/run.sh: the demo's simulated devices live as long as the programs of the run.
# A log-out ends the program run.sh started and a detached copy of it logs in again; that copy, and every later one,
# inherits the run's mark (ORV3_DEMO_RUN in its environment), so the run's programs are the processes of the run
# folder's ORV3 that carry it. The devices stop once none of them runs, when the script is interrupted, and, should
# the script itself be killed, with it (the parent-death signal): they are never left running.

# demo_devices_start <devsim> <ports file> <config> <log>: starts devsim in the background, stopped when this shell
# exits (an interruption included).
demo_devices_start() {
  local bind=()
  # Where util-linux's setpriv can, devsim gets SIGTERM when this shell ends, however it ends.
  if command -v setpriv > /dev/null 2>&1 && setpriv --pdeathsig TERM true > /dev/null 2>&1; then
    bind=(setpriv --pdeathsig TERM)
  fi
  ${bind[@]+"${bind[@]}"} "$1" --ports-file "$2" "$3" > "$4" 2>&1 &
  demo_devices_pid=$!
  trap demo_devices_stop EXIT
  # An interruption ends the script through its exit.
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
}

# demo_devices_stop: stops devsim, within 5 s.
demo_devices_stop() {
  local pid=${demo_devices_pid:-} i
  [ -n "$pid" ] || return 0
  demo_devices_pid=
  kill "$pid" 2> /dev/null || return 0
  for i in $(seq 50); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
}

# demo_run_programs <program>: the pids of the run's programs still alive.
demo_run_programs() {
  local exe=$1 dir
  for dir in /proc/[0-9]*; do
    # The same file (a test in the shell itself: nothing is started for each of the machine's processes).
    [ "$dir/exe" -ef "$exe" ] || continue
    # The environment's entries end with NUL.
    if grep -qxzF "ORV3_DEMO_RUN=$ORV3_DEMO_RUN" "$dir/environ" 2> /dev/null; then
      echo "${dir#/proc/}"
    fi
  done
}

# demo_run <program> [arguments]: runs the program with the run's mark, then waits while a copy of it runs (started
# by a log-out); returns the status of the program it started.
demo_run() {
  local program=$1 status=0 pids told=false
  shift
  ORV3_DEMO_RUN="$$-$(date +%s%N)"
  export ORV3_DEMO_RUN
  "$program" "$@" || status=$?
  while pids=$(demo_run_programs "$program") && [ -n "$pids" ]; do
    if ! $told; then
      echo "ORV3 was started again (pid $(echo $pids)): the simulated devices stay up until it ends" \
        "(Ctrl-C stops them)"
      told=true
    fi
    sleep 1
  done
  return "$status"
}
