# Sourced by the scripts that drive the Windows build under wine (bash).
# wait_for SECONDS COMMAND...: runs COMMAND every tenth of a second until it
# succeeds (0) or SECONDS have passed (1).
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}
