# Shared by the benchmark scripts: source it, do not run it.

# CPU seconds (user + system) of a command, best of three runs; its output is discarded.
cpu() {
  local best=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%U %S" -o cpu.txt "$@" >/dev/null 2>&1
    local t
    t=$(awk '{ printf "%.3f", $1 + $2 }' cpu.txt)
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
