#!/usr/bin/env bash
# The client against the reference server jorvessen-sim on its fixed demo ports.
#
#   bash scripts/demo.sh [CLIENT_ARGS...]
#       installs what is needed, builds the client and the server (nothing
#       else), starts the server and the client, and waits for the server.
#       Ctrl-C ends the server and every client of the demo; so does the
#       exit of the last client (Change User starts the client again as a
#       new process, which keeps the demo going).
#   bash scripts/demo.sh --user NAME [CLIENT_ARGS...]
#       one more client against the running server, for demo user NAME (bob:
#       log in as bob, password bob-pw), in a home of its own under
#       build/demo-homes/NAME, its bar in the top left corner. It keeps no
#       login from one run to the next: the credential store belongs to the
#       desktop's own user.
#
# The client's bundle gets a defaults file that points it at the server (web
# API, client-handler key and IV, chat service and keys, the server's CA,
# the demo's customer ID): the client has no deployment values of its own.
# The server keeps its random key and IV in its state folder, so the file
# stays the same from one start to the next. The server's pid is in
# build/sim-state/sim.pid.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
state="$build/sim-state"
portfile="$state/ports.json"
pidfile="$state/sim.pid"
app="$build/Jorvessen.app/Contents/MacOS/Jorvessen"
user=""
if [ "${1:-}" = "--user" ]; then
  [ -n "${2:-}" ] || { echo "usage: bash scripts/demo.sh --user NAME" >&2; exit 2; }
  user="$2"
  shift 2
  case "$user" in *[!a-z0-9_-]*) echo "A demo user name is lower-case letters and digits" >&2; exit 2 ;; esac
fi

server_running() { [ -s "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }

# The processes of this build's client, whatever started them: the demo's
# own clients, and those they started again themselves.
# (Processes that end meanwhile make find complain: not a failure here.)
clients() {
  { find /proc/[0-9]*/exe -maxdepth 0 -lname "$app" 2>/dev/null || true; } \
    | sed 's|^/proc/\([0-9]*\)/exe$|\1|'
}

show() {
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found: starting the client offscreen (set DISPLAY to see it)." >&2
    export QT_QPA_PLATFORM=offscreen
  fi
}

if [ -n "$user" ]; then
  server_running || { echo "No demo server runs: start the demo first (bash scripts/demo.sh)." >&2; exit 1; }
  home="$build/demo-homes/$user"
  mkdir -p "$home/.config/Jorvessen" "$home/.run" "$home/tmp"
  chmod 700 "$home/.run"
  # Its bar in the other corner, so the two clients stand apart.
  prefs="$home/.config/Jorvessen/Jorvessen Client.conf"
  [ -s "$prefs" ] || printf '[General]\nu_barcorner=top-left\n' > "$prefs"
  show
  echo "Client of $user in $home: log in as $user with its demo password (bob: bob-pw; the" \
    "others in sim/README.md), customer ID DEMO." >&2
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/.run" \
    XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" TMPDIR="$home/tmp" \
    DBUS_SESSION_BUS_ADDRESS=disabled:
  exec "$app" "$@"
fi

if server_running; then
  echo "The demo server runs already (pid $(cat "$pidfile")): start another client with" \
    "bash scripts/demo.sh --user bob" >&2
  exit 1
fi
bash "$root/scripts/install-deps.sh"
BUILD_TARGETS="Jorvessen jorvessen-sim" bash "$root/scripts/build.sh"
mkdir -p "$state"
rm -f "$portfile"

# In a session of its own: Ctrl-C reaches this script, which ends the
# server and the clients.
setsid "$build/sim/jorvessen-sim" --state-dir "$state" --port-file "$portfile" &
sim=$!
echo "$sim" > "$pidfile"
stop() {
  trap '' INT TERM # no second Ctrl-C in the middle of the cleanup
  trap - EXIT
  local pids
  pids="$(clients)"
  [ -z "$pids" ] || kill $pids 2>/dev/null || true
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -f "$pidfile"
}
interrupted=""
trap 'interrupted=yes' INT TERM
trap stop EXIT
for _ in $(seq 100); do
  [ -s "$portfile" ] && break
  kill -0 "$sim" 2>/dev/null || { echo "jorvessen-sim did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$portfile" ] || { echo "jorvessen-sim did not write $portfile" >&2; exit 1; }

# One top-level text or number of the port file (no JSON tool needed).
field() { sed -n "s/^ *\"$1\": *\"\{0,1\}\([^\",]*\)\"\{0,1\},\{0,1\}$/\1/p" "$portfile" | head -n 1; }
defaults="$build/Jorvessen.app/Contents/Resources/jconfig.ini"
cat > "$defaults.new" <<INI
[General]
receive_only=false
cust_id=DEMO
api_url=$(field api_url)
jclh_key=$(field jclh_key)
jclh_iv=$(field jclh_iv)
ca_file=$(field ca_file)
pubnub_origin=$(field pubnub_origin)
pubnub_publish_key=$(field pubnub_publish_key)
pubnub_subscribe_key=$(field pubnub_subscribe_key)
update_public_key=$(field update_public_key)
INI
# Replace it only when it changes: a newer defaults file reseeds the user's
# settings file (and drops what the client remembered there).
if cmp -s "$defaults.new" "$defaults"; then rm "$defaults.new"; else mv "$defaults.new" "$defaults"; fi

show
echo "The demo server runs as pid $sim. Demo users: alice / alice-pw and bob / bob-pw," \
  "customer ID DEMO (see sim/README.md); a second client: bash scripts/demo.sh --user bob." >&2
"$app" "$@" &
# Until Ctrl-C, the server's end, or no client of the demo left. A wait is
# cut short by a signal, a sleep would not be.
while [ -z "$interrupted" ] && kill -0 "$sim" 2>/dev/null; do
  [ -n "$(clients)" ] || { echo "The last client has ended: the demo ends." >&2; exit 0; }
  sleep 1 &
  wait $! || true
done
[ -z "$interrupted" ] || exit 130
trap - EXIT
rm -f "$pidfile"
echo "The server has ended; the clients keep running. Start it again with" \
  "$build/sim/jorvessen-sim --state-dir $state and they find it again." >&2
