#!/usr/bin/env bash
# Checks need_packages (common.sh) against stand-ins for dpkg-query, apt-get,
# id and sudo: it installs exactly what is missing, with one apt-get update,
# as root or through sudo; without sudo it prints the command and stops; it
# says nothing when everything is installed. Installs nothing itself.
# scripts/test.sh runs it first.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A bin directory with only the commands that common.sh uses, so that a sudo
# of the machine cannot be found; the stand-ins log their calls to $work/calls.
mkdir "$work/bin"
for c in bash awk cat dirname env grep mktemp nproc rm sed; do
  ln -s "$(command -v "$c")" "$work/bin/$c"
done
cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
# dpkg-query -W -f=FORMAT PACKAGE: installed when listed in $work/installed.
if grep -qx "$3" "$KELVORO_CHECK/installed"; then echo "install ok installed"; else exit 1; fi
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $* ($DEBIAN_FRONTEND)" >>"$KELVORO_CHECK/calls"
EOF
cat >"$work/bin/id" <<'EOF'
#!/usr/bin/env bash
echo "$KELVORO_CHECK_UID"
EOF
cat >"$work/sudo" <<'EOF'
#!/usr/bin/env bash
echo "sudo" >>"$KELVORO_CHECK/calls"
exec "$@"
EOF
chmod +x "$work/bin/"* "$work/sudo"

failed=0
# run NAME UID GROUP...: need_packages GROUP... with these stand-ins; leaves
# its exit status in $work/status, its standard error in $work/err.
run() {
  local name=$1 uid=$2
  shift 2
  : >"$work/calls"
  set +e
  KELVORO_CHECK=$work KELVORO_CHECK_UID=$uid PATH="$work/bin" TMPDIR=$work \
    bash -c 'source "$1/common.sh"; shift; need_packages "$@"' check "$here" "$@" \
    >"$work/out" 2>"$work/err"
  echo $? >"$work/status"
  set -e
  current=$name
}
expect() {  # expect DESCRIPTION COMMAND...: fails the check unless COMMAND succeeds
  local what=$1
  shift
  if ! "$@"; then
    echo "check_setup: $current: $what" >&2
    sed 's/^/  stderr: /' "$work/err" >&2
    sed 's/^/  calls: /' "$work/calls" >&2
    failed=1
  fi
}
same() { [ "$1" = "$2" ]; }

# Every package of the groups installed: nothing called, nothing said.
awk '{ sub(/#.*/, "") } NF { for (i = 2; i <= NF; i++) print $i }' "$here/packages.txt" >"$work/installed"
run "all installed" 0 build chart tests
expect "exit status 0" same "$(cat "$work/status")" 0
expect "says nothing" same "$(cat "$work/err" "$work/out")" ""
expect "calls nothing" same "$(cat "$work/calls")" ""

# As root with two missing (one of them in two groups): one update, one
# install of exactly those two, and a message naming them.
grep -vx -e nlohmann-json3-dev -e gnuplot-nox "$work/installed" >"$work/kept"
mv "$work/kept" "$work/installed"
run "root, two missing" 0 build chart tests
expect "exit status 0" same "$(cat "$work/status")" 0
expect "one update, then the install of the two" same "$(cat "$work/calls")" \
  "apt-get update -q (noninteractive)
apt-get install -y -q nlohmann-json3-dev gnuplot-nox (noninteractive)"
expect "names the two" grep -q "nlohmann-json3-dev gnuplot-nox" "$work/err"

# A group that has neither missing: nothing.
run "root, none missing in the group" 0 sanitize
expect "calls nothing" same "$(cat "$work/calls")" ""
expect "says nothing" same "$(cat "$work/err")" ""

# Not root, no sudo: the command to run as root, exit status 1, no apt-get.
run "not root, no sudo" 1000 build chart
expect "exit status 1" same "$(cat "$work/status")" 1
expect "prints the command" grep -q "apt-get update && apt-get install -y nlohmann-json3-dev gnuplot-nox" "$work/err"
expect "calls nothing" same "$(cat "$work/calls")" ""

# Not root, with sudo: apt-get through sudo.
ln -s "$work/sudo" "$work/bin/sudo"
run "not root, sudo" 1000 chart
expect "exit status 0" same "$(cat "$work/status")" 0
expect "update and install through sudo" same "$(cat "$work/calls")" \
  "sudo
apt-get update -q (noninteractive)
sudo
apt-get install -y -q gnuplot-nox (noninteractive)"

# A group that the list does not have: an error, nothing installed.
run "unknown group" 0 build no-such-group
expect "exit status 2" same "$(cat "$work/status")" 2
expect "names the group" grep -q "no group no-such-group" "$work/err"
expect "calls nothing" same "$(cat "$work/calls")" ""

exit $failed
