# Sourced by the scripts: one console line per step, the step's own output in a log file;
# on failure the log's last lines and its path.

log_dir=${LOG_DIR:-$PWD/build/logs}

# "1 m 05 s" for a number of seconds.
duration() {
  local s=$1
  if [ "$s" -ge 60 ]; then printf '%d m %02d s' $((s / 60)) $((s % 60)); else printf '%d s' "$s"; fi
}

# step LOG MESSAGE COMMAND...: runs COMMAND with its output in $log_dir/LOG.
step() {
  local log=$log_dir/$1 message=$2 start=$SECONDS
  shift 2
  mkdir -p "$log_dir"
  printf '%s ... ' "$message"
  if "$@" >"$log" 2>&1; then
    echo "done ($(duration $((SECONDS - start))))"
    return 0
  fi
  echo "FAILED"
  echo "--- last lines of $log:"
  tail -n 30 "$log" | sed 's/^/  /'
  echo "--- the whole output is in $log"
  return 1
}
