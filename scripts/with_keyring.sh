#!/usr/bin/env bash
# Runs a command with a Secret Service of its own on the current session bus: a
# gnome-keyring-daemon unlocked with a random password, its keyring in a temporary folder that is
# removed afterwards. For sessions without a desktop keyring (headless runs, the keychain test);
# start it inside dbus-run-session.
set -euo pipefail
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "with_keyring: no session bus; run it inside dbus-run-session" >&2
  exit 2
fi
[ $# -gt 0 ] || { echo "usage: with_keyring.sh COMMAND [ARGS...]" >&2; exit 2; }

keyring_home="$(mktemp -d)"
password="$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')"
XDG_DATA_HOME="$keyring_home" XDG_RUNTIME_DIR="$keyring_home" \
  gnome-keyring-daemon --foreground --unlock --components=secrets <<<"$password" >/dev/null &
daemon=$!
cleanup() {
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  rm -rf "$keyring_home"
}
trap cleanup EXIT

secrets_on_bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
}
for _ in $(seq 1 100); do
  if secrets_on_bus; then
    set +e
    "$@"
    status=$?
    exit "$status"
  fi
  if ! kill -0 "$daemon" 2>/dev/null; then
    echo "with_keyring: gnome-keyring-daemon did not start" >&2
    exit 1
  fi
  sleep 0.1
done
echo "with_keyring: the keyring did not appear on the session bus" >&2
exit 1
