# What the end-to-end scripts share; sourced by them.

# Runs "$@" until it succeeds, every tenth of a second, for at most $1 seconds.
wait_until() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# Prints the id of a visible window whose name matches the pattern $2, waiting up to $1 seconds.
# Every look is a search of its own, and a failed one is tried again until the deadline: xdotool
# walks every window, and one that vanishes during the walk (wine makes and drops short-lived
# windows) ends that search with an X error.
find_window() {
  local end=$((SECONDS + $1)) pattern=$2 found
  while :; do
    found=$(timeout 10 xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)
    [ -n "$found" ] && { echo "$found"; return 0; }
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

# Makes the wine prefix $WINEPREFIX and waits until it is settled: wineboot returns while the
# programs it started (services, device drivers such as the network's, the prefix's setup) still
# run, and a program started meanwhile competes with them for its first seconds.
make_wine_prefix() {
  wineboot -i >/dev/null 2>&1 && wineserver -w
}
