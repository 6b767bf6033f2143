#!/usr/bin/env bash
# Installs what is needed, builds, starts the reference server jorvessen-sim
# on its fixed demo ports and the client against it. The client's bundle gets
# a defaults file that points it at the server (web API, client-handler key
# and IV, chat service and keys, the server's CA): the client has no
# deployment values of its own. The server keeps its random key and IV in its
# state folder, so the file stays the same from one start to the next. Ends
# the server when the client ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
build="${BUILD_DIR:-$root/build}"
state="$build/sim-state"
portfile="$state/ports.json"
mkdir -p "$state"
rm -f "$portfile"

"$build/sim/jorvessen-sim" --state-dir "$state" --port-file "$portfile" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -s "$portfile" ] && break
  kill -0 "$sim" 2>/dev/null || { echo "jorvessen-sim did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$portfile" ] || { echo "jorvessen-sim did not write $portfile" >&2; exit 1; }

# One top-level text or number of the port file (no JSON tool needed).
field() { sed -n "s/^ *\"$1\": *\"\{0,1\}\([^\",]*\)\"\{0,1\},\{0,1\}$/\1/p" "$portfile" | head -n 1; }
api_url="$(field api_url)"
ca_file="$(field ca_file)"
key="$(field jclh_key)"
iv="$(field jclh_iv)"
chat_origin="$(field pubnub_origin)"
chat_pub="$(field pubnub_publish_key)"
chat_sub="$(field pubnub_subscribe_key)"
update_key="$(field update_public_key)"
defaults="$build/Jorvessen.app/Contents/Resources/jconfig.ini"
cat > "$defaults.new" <<INI
[General]
receive_only=false
api_url=$api_url
jclh_key=$key
jclh_iv=$iv
ca_file=$ca_file
pubnub_origin=$chat_origin
pubnub_publish_key=$chat_pub
pubnub_subscribe_key=$chat_sub
update_public_key=$update_key
INI
# Replace it only when it changes: a newer defaults file reseeds the user's
# settings file (and drops what the client remembered there).
if cmp -s "$defaults.new" "$defaults"; then rm "$defaults.new"; else mv "$defaults.new" "$defaults"; fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting the client offscreen (set DISPLAY to see it)." >&2
  export QT_QPA_PLATFORM=offscreen
fi
echo "Demo users: alice / alice-pw and bob / bob-pw, customer ID DEMO (see sim/README.md)." >&2
"$build/Jorvessen.app/Contents/MacOS/Jorvessen" "$@"
