"""Drives the real tavlopos program through the accessibility bus (AT-SPI).

A test script calls `run(journey)`. The script then runs twice:

- outside: a temporary HOME and XDG folders, a copy of the program's launcher whose ".env" points at
  the local shop server (started on a free loopback port), and an Xvfb on a free display; then the
  same script again inside `dbus-run-session` and scripts/with_keyring.sh, so the app, its keyring
  and the accessibility bus live on a session bus of this run only. Everything is torn down after.
- inside: starts the app with accessibility on, finds it on the bus and calls `journey(app)` with
  an `App` whose helpers find controls by role and accessible name, wait for them (always bounded),
  type, press and send keys.

Controls are found among those on display only (the navigator keeps earlier pages as hidden
children), so a name that is on the screen now is the one found.
"""

import collections
import ctypes
import os
import random
import secrets
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

WAIT = float(os.environ.get("TAVLO_E2E_WAIT", "20"))  # seconds for any one thing to appear
POLL = 0.05
INSIDE_FLAG = "--inside-session"

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WITH_KEYRING = os.path.join(SOURCE_DIR, "scripts", "with_keyring.sh")

TOOLS = {
    "Xvfb": "xvfb",
    "xdotool": "xdotool",
    "dbus-run-session": "dbus",
    "dbus-send": "dbus",
    "gnome-keyring-daemon": "gnome-keyring",
    "xauth": "xauth",
}
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class E2EError(AssertionError):
    pass


def wait_until(what, probe, timeout=WAIT):
    """Polls probe() until it returns something truthy; fails with `what` after `timeout` s."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except E2EError:
            raise
        except Exception as error:  # a node can vanish while it is read; try again
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise E2EError(f"timed out after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(POLL)


# ---------------------------------------------------------------------------------------------
# Outside the session: folders, program copy, shop server, X server.


def _log(text):
    print(f"e2e: {text}", flush=True)


def _check_tools():
    missing = sorted({package for tool, package in TOOLS.items() if shutil.which(tool) is None})
    if not os.path.exists(BUS_LAUNCHER):
        missing.append("at-spi2-core")
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        missing.append("python3-pyatspi")
    if missing:
        raise E2EError("missing packages (scripts/setup.sh installs them): " + ", ".join(missing))


def _private_dir(path):
    os.makedirs(path, exist_ok=True)
    os.chmod(path, 0o700)
    return path


def _program_copy(bin_dir, target, env_text):
    """bin/ linked into `target`, with the launcher copied (it finds data/ beside its real path)
    and data/assets/.env replaced."""
    os.makedirs(os.path.join(target, "data", "assets"))
    for name in os.listdir(bin_dir):
        if name not in ("tavlopos", "data"):
            os.symlink(os.path.join(bin_dir, name), os.path.join(target, name))
    shutil.copy2(os.path.join(bin_dir, "tavlopos"), os.path.join(target, "tavlopos"))
    data = os.path.join(bin_dir, "data")
    for name in os.listdir(data):
        if name != "assets":
            os.symlink(os.path.join(data, name), os.path.join(target, "data", name))
    assets = os.path.join(data, "assets")
    for name in os.listdir(assets):
        if name != ".env":
            os.symlink(os.path.join(assets, name), os.path.join(target, "data", "assets", name))
    with open(os.path.join(target, "data", "assets", ".env"), "w") as env_file:
        env_file.write(env_text)
    return os.path.join(target, "tavlopos")


def _start_server(bin_dir, work, logs):
    key = secrets.token_hex(24)
    key_file = os.path.join(work, "api_key")
    with open(os.open(key_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
        f.write(key + "\n")
    port_file = os.path.join(work, "server.port")
    server = subprocess.Popen(
        [os.path.join(bin_dir, "fake_shop_server"), "--port", "0", "--db", os.path.join(work, "server.db"),
         "--api-key-file", key_file, "--port-file", port_file],
        stdin=subprocess.DEVNULL, stdout=logs, stderr=subprocess.STDOUT, start_new_session=True)

    def port():
        if server.poll() is not None:
            raise E2EError(f"the shop server ended with {server.returncode}")
        if os.path.exists(port_file):
            text = open(port_file).read().strip()
            return text if text.isdigit() else None
        return None

    return server, key, wait_until("the shop server's port", port)


def _start_xvfb(work, logs):
    """An Xvfb on a display number picked at random from a high range (low numbers are where other
    X servers of the machine live), with a cookie of this run so no client reaches another server
    by mistake. It writes the number to a pipe (-displayfd) once it takes connections. No reset when
    the last client leaves: the probe below and the bus launcher come and go before the app connects,
    and a resetting server refuses connections for a moment."""
    authority = os.path.join(work, "Xauthority")
    cookie = secrets.token_hex(16)
    chooser = random.SystemRandom()
    for _ in range(10):
        number = chooser.randrange(100, 30000)
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        display = f":{number}"
        subprocess.run(["xauth", "-f", authority, "add", display, ".", cookie], check=True,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", display, "-displayfd", str(write_end), "-auth", authority, "-screen", "0",
             "1600x1000x24", "-nolisten", "tcp", "-noreset"],
            stdin=subprocess.DEVNULL, stdout=logs, stderr=subprocess.STDOUT, pass_fds=(write_end,),
            start_new_session=True)
        os.close(write_end)
        text = b""
        deadline = time.monotonic() + WAIT
        try:
            while not text.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise E2EError("Xvfb did not report its display in time")
                chunk = os.read(read_end, 16)
                if not chunk:
                    break  # ended: most likely the number was taken meanwhile
                text += chunk
        finally:
            os.close(read_end)
        if not text.endswith(b"\n"):
            _end(xvfb, "Xvfb")
            continue
        env = dict(os.environ, DISPLAY=display, XAUTHORITY=authority)
        wait_until(f"the display {display} to take connections", lambda: _display_answers(env, xvfb))
        return xvfb, display, authority
    raise E2EError("no free display for Xvfb")


def _display_answers(env, xvfb):
    if xvfb.poll() is not None:
        raise E2EError(f"Xvfb ended with {xvfb.returncode}")
    return subprocess.run(["xdotool", "getdisplaygeometry"], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=10).returncode == 0


def _end(process, name):
    """Ends a process this harness started, with what it started in its own group. Only while it
    is not reaped: until then its id and its group's id cannot belong to anyone else. What outlives
    it is a child of this process by then (see _adopt_orphans) and ends in _end_leftovers."""
    if process is None or process.returncode is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        _log(f"{name} did not end on SIGTERM; killing it")
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


def _adopt_orphans():
    """Makes this process the reaper of whatever its children leave behind (the session's bus
    daemons outlive dbus-run-session for a moment), so nothing of a run is left over."""
    PR_SET_CHILD_SUBREAPER = 36
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def _end_leftovers():
    """Ends and reaps the processes this run started that are still about: all are children now."""
    me = os.getpid()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        if parent == me:
            try:
                os.kill(int(entry), signal.SIGKILL)
                os.waitpid(int(entry), 0)
            except (ProcessLookupError, ChildProcessError):
                pass
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def _outside(script, bin_dir, timeout):
    _check_tools()
    _adopt_orphans()
    if not os.path.exists(os.path.join(bin_dir, "tavlopos")):
        raise E2EError(f"no program at {bin_dir}/tavlopos; build first")
    work = tempfile.mkdtemp(prefix="tavlo-e2e-")
    logs_path = os.path.join(work, "services.log")
    session_log_path = os.path.join(work, "session.log")
    server = xvfb = session = None
    status = 1
    try:
        with open(logs_path, "w") as logs:
            server, key, port = _start_server(bin_dir, work, logs)
            program = _program_copy(
                bin_dir, os.path.join(work, "program"),
                f"API_BASE_URL=http://127.0.0.1:{port}\nAPI_KEY={key}\n")
            xvfb, display, authority = _start_xvfb(work, logs)
            _log(f"shop server on port {port}, display {display}")

            env = {k: v for k, v in os.environ.items()
                   if not k.startswith(("DBUS_", "XDG_", "QT_", "WAYLAND_", "AT_SPI"))}
            home = _private_dir(os.path.join(work, "home"))
            env.update({
                "HOME": home,
                "XDG_CONFIG_HOME": _private_dir(os.path.join(home, ".config")),
                "XDG_DATA_HOME": _private_dir(os.path.join(home, ".local", "share")),
                "XDG_CACHE_HOME": _private_dir(os.path.join(home, ".cache")),
                "XDG_RUNTIME_DIR": _private_dir(os.path.join(work, "runtime")),
                "DISPLAY": display,
                "XAUTHORITY": authority,
                "TAVLO_E2E_PROGRAM": program,
                "TAVLO_E2E_WORK": work,
                "TAVLO_E2E_SERVER": f"http://127.0.0.1:{port}",
            })
            # The session's output goes to a file: a bus launcher that outlives the session must not
            # hold CTest's pipe open.
            with open(session_log_path, "w") as session_log:
                session = subprocess.Popen(
                    ["dbus-run-session", "--", WITH_KEYRING, sys.executable, script, INSIDE_FLAG],
                    env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=session_log,
                    stderr=subprocess.STDOUT, start_new_session=True)
                try:
                    status = session.wait(timeout=timeout)
                except subprocess.TimeoutExpired:
                    _log(f"the session did not finish within {timeout} s")
                    status = 1
    finally:
        for process, name in ((xvfb, "Xvfb"), (server, "the shop server")):
            if process is not None and process.poll() is not None:
                _log(f"{name} had ended early, with {process.returncode}")
        _end(session, "the session")
        _end(xvfb, "Xvfb")
        _end(server, "the shop server")
        _end_leftovers()
        for path in (session_log_path, logs_path):
            if not os.path.exists(path):
                continue
            text = open(path, errors="replace").read()
            if status != 0:
                print(f"----- {os.path.basename(path)} -----\n{text}", flush=True)
            elif path == session_log_path:
                print("".join(line for line in text.splitlines(True) if line.startswith("e2e:")), end="")
        shutil.rmtree(work, ignore_errors=True)
    return status


# ---------------------------------------------------------------------------------------------
# Inside the session: the app and the accessibility tree.


class App:
    """The running program as the accessibility bus shows it."""

    def __init__(self, process, root):
        import pyatspi
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.process = process
        self.root = root  # the application node
        self._window_id = None
        self._context = GLib.MainContext.default()
        # Popup menus are no child of the application on the bus; they are known by the event that
        # shows them. The listener only keeps the node; it is read when a popup is looked for.
        self._shown = collections.deque()
        self._menus = []
        self._listener = lambda event: self._shown.append(event.source) if event.detail1 == 1 else None
        pyatspi.Registry.registerEventListener(self._listener, "object:state-changed:showing")

    def pump(self):
        """Delivers the bus events that have arrived (no main loop runs here)."""
        while self._context.pending():
            self._context.iteration(False)

    def wait(self, what, probe, timeout=WAIT):
        def pumped():
            self.pump()
            return probe()
        return wait_until(what, pumped, timeout)

    # -- finding ---------------------------------------------------------------------------------

    @staticmethod
    def role_of(node):
        return node.getRoleName()

    def showing(self, node):
        return node.getState().contains(self.pyatspi.STATE_SHOWING)

    def popups(self):
        """Popup menus on display, newest first."""
        self.pump()
        while self._shown:
            node = self._shown.popleft()
            try:
                if self.role_of(node) == "popup menu" and node not in self._menus:
                    self._menus.append(node)
            except Exception:  # gone since
                continue
        found = []
        for node in list(reversed(self._menus)):
            try:
                if self.showing(node):
                    found.append(node)
            except Exception:
                self._menus.remove(node)
        return found

    def _walk(self, node, depth=0):
        """Nodes on display under `node`."""
        for child in node:
            if child is None:
                continue
            try:
                if not self.showing(child):
                    continue
            except Exception:
                continue
            yield child
            if depth < 60:
                yield from self._walk(child, depth + 1)

    def find_all(self, role=None, name=None, within=None):
        """Nodes on display with this role name (e.g. "push button", or a tuple of role names) and
        accessible name; without `within`, in the popup menus on display and then the windows."""
        roles = (role,) if isinstance(role, str) else role
        found = []
        for top in [within] if within is not None else self.popups() + [self.root]:
            for node in self._walk(top):
                if roles is not None and self.role_of(node) not in roles:
                    continue
                if name is not None and node.name != name:
                    continue
                found.append(node)
        return found

    def find(self, role=None, name=None, within=None):
        nodes = self.find_all(role, name, within)
        return nodes[0] if nodes else None

    def wait_for(self, role=None, name=None, within=None, timeout=WAIT):
        return self.wait(f"{role or 'a node'} named {name!r} on display",
                         lambda: self.find(role, name, within), timeout)

    def wait_gone(self, role=None, name=None, within=None, timeout=WAIT):
        self.wait(f"{role or 'a node'} named {name!r} to leave the display",
                  lambda: self.find(role, name, within) is None, timeout)

    def field(self, label, within=None, timeout=WAIT):
        """The text field whose accessible name is its label."""
        return self.wait_for("text", label, within, timeout)

    def text_of(self, node):
        text = node.queryText()
        return text.getText(0, text.characterCount)

    # -- acting ----------------------------------------------------------------------------------

    def type_into(self, node, text):
        """Replaces the field's text, as the editable-text interface does for a screen reader."""
        node.queryEditableText().setTextContents(text)
        self.wait(f"{node.name!r} to hold the typed text",
                  lambda: node.queryText().characterCount == len(text))

    def fill(self, values, within=None):
        """Types each value into the field named by its label: {"Username": "ana", ...}."""
        for label, text in values.items():
            self.type_into(self.field(label, within), text)

    def press(self, node):
        """Runs the control's press action (push buttons, tool buttons, menu items)."""
        action = node.queryAction()
        names = [action.getName(i).lower() for i in range(action.nActions)]
        for wanted in ("press", "click", "activate", "toggle"):
            if wanted in names:
                action.doAction(names.index(wanted))
                return
        if not names:
            raise E2EError(f"{self.role_of(node)} {node.name!r} has no action")
        action.doAction(0)

    def press_named(self, role, name, within=None, timeout=WAIT):
        node = self.wait_for(role, name, within, timeout)
        self.wait(f"{role} {name!r} to be enabled",
                  lambda: node.getState().contains(self.pyatspi.STATE_ENABLED))
        self.press(node)
        return node

    def choose_menu_item(self, name, timeout=WAIT):
        """Clicks an entry of the popup menu on display and waits for the menu to close. (A click:
        the press action of a menu entry runs it but leaves the menu open.)"""
        menu = self.wait(f"a popup menu with {name!r}",
                         lambda: next((m for m in self.popups() if self.find("menu item", name, m)), None),
                         timeout)
        self.click(self.find("menu item", name, menu))
        self.wait("the popup menu to close", lambda: not self.showing(menu), timeout)

    def click(self, node):
        """A real left click in the middle of the control, where a user would click."""
        box = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        if box.width <= 0 or box.height <= 0:
            raise E2EError(f"{self.role_of(node)} {node.name!r} has no area to click")
        x, y = box.x + box.width // 2, box.y + box.height // 2
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True,
                       timeout=10)

    def window_id(self):
        """The X window of the program, by its process id."""
        if self._window_id is None:
            def search():
                done = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                                      capture_output=True, text=True, timeout=10)
                ids = done.stdout.split()
                return ids[-1] if ids else None
            self._window_id = self.wait("the program's X window", search)
        return self._window_id

    def focus(self, node=None):
        """Activates the window (no window manager does it here), then focuses `node`."""
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window_id()], check=True, timeout=10)
        if node is not None:
            node.queryComponent().grabFocus()
            self.wait(f"{node.name!r} to have the keyboard focus",
                      lambda: node.getState().contains(self.pyatspi.STATE_FOCUSED))

    def keys(self, *keys, into=None):
        """Real key presses (xdotool names such as "Return", "ctrl+f", "F10") into `into`, or into
        whatever has the focus."""
        self.focus(into)
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True, timeout=10)

    # -- diagnostics -----------------------------------------------------------------------------

    def dump(self, node=None, depth=0, out=None):
        """The tree on display, one node a line: role, name."""
        out = [] if out is None else out
        if node is None:
            for menu in self.popups():
                out.append(f"popup menu {menu.name!r}")
                self.dump(menu, 1, out)
            node = self.root
        for child in node:
            try:
                if child is None or not self.showing(child):
                    continue
                out.append(f"{'  ' * depth}{self.role_of(child)} {child.name!r}")
                if depth < 40:
                    self.dump(child, depth + 1, out)
            except Exception as error:
                out.append(f"{'  ' * depth}<gone: {error}>")
        return out


def _find_application(pyatspi, process):
    def probe():
        if process.poll() is not None:
            raise E2EError(f"the program ended with {process.returncode} before it showed up")
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == process.pid and app.childCount > 0:
                    return app
            except Exception:
                continue
        return None
    return wait_until("the program on the accessibility bus", probe)


def _inside(journey):
    try:
        import pyatspi
    except ImportError:
        print("e2e: python3-pyatspi is missing", flush=True)
        return 1
    work = os.environ["TAVLO_E2E_WORK"]
    app_log_path = os.path.join(work, "app.log")
    env = dict(os.environ)
    env.update({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_QPA_PLATFORM": "xcb"})
    app = None
    status = 1
    with open(app_log_path, "w") as app_log:
        process = subprocess.Popen([os.environ["TAVLO_E2E_PROGRAM"]], env=env, cwd=work,
                                   stdin=subprocess.DEVNULL, stdout=app_log, stderr=subprocess.STDOUT)
        started = time.monotonic()
        try:
            app = App(process, _find_application(pyatspi, process))
            journey(app)
            status = 0
            _log(f"passed in {time.monotonic() - started:.1f} s")
        except Exception:
            traceback.print_exc()
            if app is not None:
                try:
                    print("----- on display -----\n" + "\n".join(app.dump()), flush=True)
                except Exception as error:
                    print(f"(the tree could not be read: {error})", flush=True)
        finally:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
    if status != 0:
        print("----- app.log -----\n" + open(app_log_path, errors="replace").read(), flush=True)
    return status


def run(journey, timeout=150):
    """Entry point of a test script: `tavlo_e2e.run(my_journey)`; the bin folder is argv[1]."""
    script = os.path.abspath(sys.argv[0])
    if INSIDE_FLAG in sys.argv:
        sys.exit(_inside(journey))
    if len(sys.argv) < 2:
        print(f"usage: {sys.argv[0]} BUILD/bin", file=sys.stderr)
        sys.exit(2)
    try:
        sys.exit(_outside(script, os.path.abspath(sys.argv[1]), timeout))
    except E2EError as error:
        print(f"e2e: {error}", file=sys.stderr, flush=True)
        sys.exit(1)
