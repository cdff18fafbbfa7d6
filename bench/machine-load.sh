# Sourced by the benchmarks: with FELDRO_BENCH_LOAD=N, loads the machine
# with N busy workers of Debian's stress-ng (N = cores: every core) until
# the benchmark ends, to see what load costs beside an idle run.
# start_machine_load installs the benchmark's EXIT trap with the given
# command, and the end of the load with it.
start_machine_load() {
  local on_exit=$1 load=${FELDRO_BENCH_LOAD:-0}
  if [ "$load" = 0 ]; then
    trap "$on_exit" EXIT
    return
  fi
  command -v stress-ng >/dev/null || { echo "FELDRO_BENCH_LOAD needs stress-ng (apt-get install stress-ng)" >&2; exit 1; }
  stress-ng --cpu "$load" --quiet &
  trap "$on_exit; kill $! 2>/dev/null" EXIT
  echo "machine loaded with $load busy workers of stress-ng"
}
