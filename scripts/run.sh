#!/usr/bin/env bash
# Installs what is missing, builds and starts TavloPOS. By default it also starts the local shop
# server on 127.0.0.1 and points the app at it; --server URL points the app at another server.
# Without a display the app runs under Xvfb; without a session bus it gets a keyring of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'TEXT'
usage: scripts/run.sh [--port N] [--server URL --api-key KEY]
  --port N        port of the local shop server (default 8765)
  --server URL    use this shop server instead of the local one (https, or a loopback address)
  --api-key KEY   that server's API key (or set TAVLO_API_KEY)
TEXT
}

port="${TAVLO_LOCAL_SERVER_PORT:-8765}"
server_url=""
api_key="${TAVLO_API_KEY:-}"
app_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port="${2:?--port needs a number}"; shift 2 ;;
    --port=*) port="${1#*=}"; shift ;;
    --server) server_url="${2:?--server needs a URL}"; shift 2 ;;
    --server=*) server_url="${1#*=}"; shift ;;
    --api-key) api_key="${2:?--api-key needs a value}"; shift 2 ;;
    --api-key=*) api_key="${1#*=}"; shift ;;
    -h|--help) usage; exit 0 ;;
    *) app_args+=("$1"); shift ;;
  esac
done

./scripts/setup.sh
build_dir="${TAVLO_BUILD_DIR:-build}"

if [ -n "$server_url" ]; then
  if [ -z "$api_key" ]; then
    echo "run: --server needs that server's API key (--api-key KEY or TAVLO_API_KEY)" >&2
    exit 2
  fi
  ./scripts/build.sh -DTAVLO_API_BASE_URL="$server_url" -DTAVLO_API_KEY="$api_key"
else
  case "$port" in ''|*[!0-9]*) echo "run: --port needs a number" >&2; exit 2 ;; esac
  # The local server keeps its shops beside the app's own data, so both survive a new build.
  server_home="${XDG_DATA_HOME:-$HOME/.local/share}/tavlopos-local-server"
  mkdir -p "$server_home"
  chmod 700 "$server_home"
  key_file="$server_home/api_key"
  if [ ! -s "$key_file" ]; then
    (umask 077; head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$key_file")
  fi
  ./scripts/build.sh -DTAVLO_API_BASE_URL="http://127.0.0.1:$port" -DTAVLO_API_KEY="$(cat "$key_file")"

  port_file="$(mktemp)"
  rm -f "$port_file"
  "$build_dir/bin/fake_shop_server" --port "$port" --db "$server_home/shop_server.db" \
    --api-key-file "$key_file" --port-file "$port_file" &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null || true; rm -f "$port_file"' EXIT
  for _ in $(seq 1 100); do
    [ -s "$port_file" ] && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
      echo "run: the local shop server did not start (is port $port in use? try --port N)" >&2
      exit 1
    fi
    sleep 0.1
  done
  [ -s "$port_file" ] || { echo "run: the local shop server did not start" >&2; exit 1; }
fi

app=("$build_dir/bin/tavlopos" "${app_args[@]}")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  app=(xvfb-run -a -s "-screen 0 1920x1080x24" "${app[@]}")
fi
# Tokens go to the Secret Service; a session without one gets a keyring for this run only.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  app=(dbus-run-session -- ./scripts/with_keyring.sh "${app[@]}")
fi
"${app[@]}"
