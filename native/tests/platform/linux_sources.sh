# Sourced by the platform checks: is_linux_source RELATIVE tells whether a
# source under native/src/ is one of the Linux implementations that
# linux_sources.txt names (a line ending in / names a whole folder).
mapfile -t linux_sources < <(grep -v '^#' "$(dirname "${BASH_SOURCE[0]}")/linux_sources.txt" | grep -v '^$')

is_linux_source() {
  local entry
  for entry in "${linux_sources[@]}"; do
    [[ $1 == "$entry" || ($entry == */ && $1 == "$entry"*) ]] && return 0
  done
  return 1
}
