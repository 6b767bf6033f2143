#!/usr/bin/env bash
# The Debian package end to end, on this machine: builds it, installs it with
# apt-get, points its defaults file (a conffile) at a reference server,
# upgrades it to a newer version and checks the deployment values stayed,
# runs the installed client's supervision test ("n t") against the server,
# then removes the package (only the conffile may stay) and purges it
# (nothing may stay).
#
# It installs into the real system, so it runs only as root and only in CI
# (CI=true) or when asked for with --system; otherwise it says so and ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
package=jorvessen
conffile=/etc/jorvessen/jconfig.ini
bundle=/opt/jorvessen/Jorvessen.app
station="site-north~North Campus~loc-n-reception~Reception"

say() { echo "package test: $*"; }
fail() {
  echo "package test FAILED: $*" >&2
  exit 1
}

if [ "${CI:-}" != true ] && [ "${1:-}" != --system ]; then
  say "skipped (it installs into this system: runs in CI, or with --system as root)"
  exit 0
fi
[ "$(id -u)" -eq 0 ] || fail "must run as root"

work="$(mktemp -d /tmp/jorvessen-package.XXXXXX)"
sim=""
# The package's state: empty or not-installed when dpkg does not have it.
state() { dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true; }
present() { [ -n "$(state)" ] && [ "$(state)" != not-installed ]; }
# dpkg, waiting (up to five minutes) while another apt or dpkg run holds its lock.
run_dpkg() {
  for _ in $(seq 300); do
    dpkg "$@" </dev/null >"$work/dpkg.log" 2>&1 && return 0
    grep -q "locked by another process" "$work/dpkg.log" || { cat "$work/dpkg.log" >&2; return 1; }
    sleep 1
  done
  return 1
}
cleanup() {
  [ -z "$sim" ] || kill "$sim" 2>/dev/null || true
  ! present || run_dpkg -P "$package" || true
  rm -rf "$work"
}
trap cleanup EXIT

if present; then
  [ "${CI:-}" = true ] || fail "$package is already on this machine; remove it first"
  say "purging a $package left by an earlier run"
  run_dpkg -P "$package" || fail "dpkg -P"
fi

deb="$(bash "$root/scripts/package.sh" | tail -n 1)"
say "$(basename "$deb"), $(stat -c %s "$deb") bytes"

export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "$deb" \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install"; }
[ "$(state)" = installed ] || fail "not installed after apt-get install"
dpkg -L "$package" | grep -v '^/\.$' >"$work/files"
sed 's/^/  /' "$work/files"
for path in "$bundle/Contents/MacOS/Jorvessen" "$bundle/Contents/MacOS/jorvessen-volume" \
  "$bundle/Contents/Resources/jconfig.ini" "$conffile" /usr/bin/jorvessen \
  /usr/share/applications/jorvessen.desktop /usr/share/icons/hicolor/256x256/apps/jorvessen.png; do
  grep -qx "$path" "$work/files" || fail "$path is not in the package"
  [ -e "$path" ] || fail "$path is not installed"
done
[ "$(readlink "$bundle/Contents/Resources/jconfig.ini")" = "$conffile" ] ||
  fail "the bundle's defaults file is not the conffile"
dpkg-query -W -f='${Conffiles}\n' "$package" | grep -q " $conffile " || fail "$conffile is no conffile"
! grep -q jorvessen-sim "$work/files" || fail "the reference server is in the package"

# The reference server and the deployment values of a receive-only station
# with a fixed location, as an administrator writes them.
"$build/sim/jorvessen-sim" --ports 0 --port-file "$work/ports.json" --state-dir "$work/sim" \
  >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do
  [ -s "$work/ports.json" ] && break
  kill -0 "$sim" 2>/dev/null || fail "jorvessen-sim did not start: $(cat "$work/sim.log")"
  sleep 0.1
done
field() { sed -n "s/^ *\"$1\": *\"\{0,1\}\([^\",]*\)\"\{0,1\},\{0,1\}$/\1/p" "$work/ports.json" | head -n 1; }
cat >"$conffile" <<INI
[General]
receive_only=true
stat_loc=true
stat_loc_guid=$station
start_at_login=true
api_url=$(field api_url)
jclh_key=$(field jclh_key)
jclh_iv=$(field jclh_iv)
ca_file=$(field ca_file)
pubnub_origin=$(field pubnub_origin)
pubnub_publish_key=$(field pubnub_publish_key)
pubnub_subscribe_key=$(field pubnub_subscribe_key)
INI
cp "$conffile" "$work/deployment.ini"

# An upgrade to a newer version of the same files keeps the edited conffile.
dpkg-deb -R "$deb" "$work/next"
sed -i 's/^Version: .*/&+next/' "$work/next/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/next" "$work/next.deb" >/dev/null
run_dpkg -i "$work/next.deb" || fail "upgrade"
dpkg-query -W -f='${Version}' "$package" | grep -q '+next$' || fail "not upgraded"
cmp -s "$conffile" "$work/deployment.ini" || fail "the upgrade changed $conffile"
say "upgraded to $(dpkg-query -W -f='${Version}' "$package"), deployment values kept"

# The installed client's supervision test, as a new user on this machine.
home="$work/home"
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
status=0
env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work" \
  QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: \
  timeout 60 /usr/bin/jorvessen n t 127.0.0.1 1 false >"$work/client.log" 2>&1 || status=$?
grep -q "Setup completed" "$work/client.log" && [ "$status" -eq 0 ] ||
  { tail -n 40 "$work/client.log" >&2; fail "supervision test (exit status $status)"; }
control="http://127.0.0.1:$(field control)/control"
# The registration the server took: the station's client id, its fixed
# location and the installed client's version (the server clears only the
# flag once the client has gone).
clients="$(curl -s "$control/ch/clients")"
for seen in '"clientID":"cl-station"' '"locationID":"loc-n-reception"' '"site":"site-north"' \
  "\"version\":\"$(dpkg-deb -f "$deb" Version)\""; do
  grep -qF "$seen" <<<"$clients" || fail "the server did not see $seen: $clients"
done
grep -qF "Exec=\"$bundle/Contents/MacOS/Jorvessen\"" "$home/.config/autostart/jorvessen.desktop" ||
  fail "no start-at-login entry for the installed client"
say "installed client passed the supervision test (exit status 0)"

# Removing leaves only the conffile (and its folder); purging leaves nothing.
run_dpkg -r "$package" || fail "dpkg -r"
[ "$(state)" = config-files ] || fail "state after dpkg -r: $(state)"
while IFS= read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  case $path in "$conffile" | /etc/jorvessen) continue ;; esac
  # A shared folder stays: another package owns it, or it holds their files.
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    dpkg -S "$path" >/dev/null 2>&1 && continue
    [ -n "$(ls -A "$path")" ] && continue
  fi
  fail "$path is left after dpkg -r"
done <"$work/files"
[ -f "$conffile" ] || fail "dpkg -r removed the conffile"
run_dpkg -P "$package" || fail "dpkg -P"
[ ! -e "$conffile" ] && [ ! -e /etc/jorvessen ] || fail "dpkg -P left $conffile"
[ -z "$(state)" ] || [ "$(state)" = not-installed ] || fail "state after dpkg -P: $(state)"
say "dpkg -r removed all but $conffile, dpkg -P removed that too"
