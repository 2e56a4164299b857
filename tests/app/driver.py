"""The one driver of the real app from Python: the app tests, the load test, the
benchmarks and the demo all start, drive and watch the app through it.

It holds the temporary home and environment a run starts from, the app's
process and status item, page evaluation through the automation object of
automation builds, waits that say what they last saw, the desktop services a
run brings along (a StatusNotifierWatcher, a notification service, a secret
service), the loopback fake Revlyst server, and the page steps several runs
share (open Preferences on a section, turn notifications on, set a goal).

Importing it does nothing: the session bus is reached on first use, so a
script may still choose its bus (see faults_test.py) after importing it."""
import ctypes
import json
import os
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.request
import uuid

from gi.repository import Gio, GLib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TEST_CONFIG = os.path.join(HERE, "test-config.json")
APP_ID = "com.pellam.vantly"
POPOVER = "main"
PREFERENCES = "preferences"

# --- checks and waits ---------------------------------------------------------------------

failures = []


def check(condition, what):
    """Prints ok or FAIL for one check and notes a failure; the run goes on."""
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


class TimedOut(SystemExit):
    """A wait that ran out. A SystemExit, so that a wait nobody catches ends the
    run with its message, and the runs that go on after one catch it as such."""


class Ended(TimedOut):
    """The process being waited for is gone: waiting longer is pointless."""


def _shown(value, limit=200):
    text = repr(value)
    return text if len(text) <= limit else text[:limit] + "…"


def wait_for(probe, what, timeout=30.0, every=0.1):
    """The probe's first truthy value within `timeout` seconds. A probe that raises is
    tried again; on time-out the message names the last error or value it gave."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            value = probe()
            if value:
                return value
            last = f"last value {_shown(value)}"
        except Ended:
            raise
        except Exception as error:  # noqa: BLE001 - not there yet; kept for the message
            last = f"last error {type(error).__name__}: {_shown(str(error))}"
        if time.monotonic() >= deadline:
            raise TimedOut(f"timed out after {timeout:g} s waiting for {what} ({last})")
        time.sleep(every)


def eventually(probe, timeout=30.0, every=0.1):
    """The probe's first truthy value within `timeout` seconds, or None: for checks."""
    try:
        return wait_for(probe, "a check", timeout, every)
    except Ended:
        raise
    except TimedOut:
        return None


# --- the session bus and the pages ------------------------------------------------------------

_bus = None


def bus():
    global _bus
    if _bus is None:
        _bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    return _bus


def call(name, path, interface, method, args=None, reply="()", timeout=5000):
    return bus().call_sync(name, path, interface, method, args, GLib.VariantType(reply),
                           Gio.DBusCallFlags.NONE, timeout, None).unpack()


def has_owner(name):
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                GLib.Variant("(s)", (name,)), "(b)")[0]


def evaluate(label, body, timeout=10000, app_id=APP_ID):
    """Runs `body` as an async function in the page of the window `label` and returns its
    JSON result (automation builds only)."""
    result = call(app_id + ".Automation", "/Automation", "app.vantly.Automation", "Evaluate",
                  GLib.Variant("(ss)", (label, body)), "(s)", timeout=timeout)[0]
    return json.loads(result)


def loaded_at(label, app_id=APP_ID):
    """When the page of the window `label` first finished loading, in seconds on the
    monotonic clock (time.monotonic's), or None while it has not (automation builds only)."""
    microseconds = call(app_id + ".Automation", "/Automation", "app.vantly.Automation", "LoadedAt",
                        GLib.Variant("(s)", (label,)), "(x)")[0]
    return microseconds / 1e6 if microseconds else None


# Page-side helpers every `page` evaluation starts with: inputs are filled the way
# typing fills them, so the page's input handlers run.
PAGE = """
const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => [...document.querySelectorAll(selector)];
const fill = (element, value) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(element, value);
  element.dispatchEvent(new Event("input", {bubbles: true}));
};
const press = (element, key) => element.dispatchEvent(new KeyboardEvent("keydown", {key, bubbles: true}));
const byText = (selector, text) => $$(selector).find((element) => element.textContent.trim() === text);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
"""


def page(label, body, timeout=10000):
    """`evaluate` with the page-side helpers above."""
    return evaluate(label, PAGE + body, timeout)


def wait_page(label, expression, what, timeout=20):
    return wait_for(lambda: page(label, "return " + expression), what, timeout)


def local_storage(label=POPOVER):
    return page(label, "return Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)]))")


# The popover page has loaded and installed the hooks the native side calls.
POPOVER_HOOKS = ("return document.readyState === 'complete' && "
                 "typeof window.__vantlyPreparePopoverOpen === 'function'")


# --- the home, the processes, the windows ---------------------------------------------------


def temporary_home(prefix, runtime=False):
    """A fresh home for one run of the app, and the environment that points the app at it. The
    environment marks every process the app starts (see marked_processes); `runtime` adds a private
    XDG_RUNTIME_DIR for the services a run starts itself."""
    home = tempfile.mkdtemp(prefix=prefix)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
               XDG_CONFIG_HOME=f"{home}/config", XDG_STATE_HOME=f"{home}/state",
               WEBKIT_DISABLE_DMABUF_RENDERER="1", VANTLY_APP_TEST_MARK=uuid.uuid4().hex)
    if runtime:
        env["XDG_RUNTIME_DIR"] = os.path.join(home, "run")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    return home, env


def marked_processes(mark):
    """Every process that carries this run's marker in its environment."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if f"VANTLY_APP_TEST_MARK={mark}".encode() in environ.read().split(b"\0"):
                    pids.append(int(entry))
        except OSError:
            pass
    return pids


def process_tree(root):
    """The process and every descendant (WebKit's web and network processes)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            pass
    found, pending = [], [root]
    while pending:
        pid = pending.pop()
        found.append(pid)
        pending.extend(children.get(pid, []))
    return found


def process_names(pids):
    names = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as comm:
                names.append(comm.read().strip())
        except OSError:
            pass
    return names


def pss_kib(pids):
    """The proportional set size of these processes together, in KiB."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def slope(samples, per_seconds):
    """Least-squares slope of (seconds, MiB) samples, in MiB per `per_seconds` (60: per minute)."""
    n = len(samples)
    if n < 2:
        return 0.0
    mean_t = sum(t for t, _ in samples) / n
    mean_m = sum(m for _, m in samples) / n
    spread = sum((t - mean_t) ** 2 for t, _ in samples)
    return per_seconds * sum((t - mean_t) * (m - mean_m) for t, m in samples) / spread if spread else 0.0


def memory_kib(pids):
    """The memory of these processes together, in KiB: PSS, private (clean + dirty) and
    private dirty. PSS and private clean pages depend on what other processes on the
    machine map the same libraries; private dirty pages (heaps, written data) do not."""
    found = {"pss_kib": 0, "private_kib": 0, "dirty_kib": 0}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    key, _, rest = line.partition(":")
                    if key == "Pss":
                        found["pss_kib"] += int(rest.split()[0])
                    elif key in ("Private_Clean", "Private_Dirty"):
                        found["private_kib"] += int(rest.split()[0])
                        if key == "Private_Dirty":
                            found["dirty_kib"] += int(rest.split()[0])
        except OSError:
            pass
    return found


def memory_by_process(pids):
    """memory_kib of these processes summed by command name (the app, WebKit's web and network
    processes, the sandbox's helpers): {name: {"pss_kib", "private_kib", "dirty_kib"}}."""
    found = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as comm:
                name = comm.read().strip()
        except OSError:
            continue
        total = found.setdefault(name, {"pss_kib": 0, "private_kib": 0, "dirty_kib": 0})
        for key, value in memory_kib([pid]).items():
            total[key] += value
    return found


def x11(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def visible_windows(pid):
    """The app's mapped, titled windows: {title: (x, y, width, height, id)}.
    GTK and WebKit keep untitled helper windows of their own; they are not the app's."""
    found = {}
    for wid in x11("xdotool", "search", "--onlyvisible", "--pid", str(pid), "").split():
        title = x11("xdotool", "getwindowname", wid).strip()
        if not title:
            continue
        geometry = dict(line.split("=") for line in x11("xdotool", "getwindowgeometry", "--shell", wid).split())
        found[title] = (int(geometry["X"]), int(geometry["Y"]), int(geometry["WIDTH"]), int(geometry["HEIGHT"]), wid)
    return found


def screenshot(path, title=None):
    """The whole screen, or with `title` the part the visible window of that title covers."""
    crop = []
    if title:
        found = x11("xdotool", "search", "--onlyvisible", "--name", f"^{title}$").split()
        geometry = dict(line.split("=") for line in x11("xdotool", "getwindowgeometry", "--shell", found[0]).split())
        crop = ["-crop", f"{geometry['WIDTH']}x{geometry['HEIGHT']}+{geometry['X']}+{geometry['Y']}", "+repage"]
    subprocess.run(["import", "-window", "root", *crop, path], check=False)


def send_wm_delete(window_id):
    """What a window manager's close button sends: WM_DELETE_WINDOW."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    display = x.XOpenDisplay(None)
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window_id)
    event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(display, int(window_id), 0, 0, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)


# --- the status item and the app ---------------------------------------------------------------


def item_property(item, prop):
    return call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", prop)), "(v)")[0]


def click(item, method, x, y):
    call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method, GLib.Variant("(ii)", (x, y)))


def activate(item):
    """A left click on the item, at the top of the screen."""
    click(item, "Activate", 1000, 10)


class App:
    """The app, started from `binary` with its output to `output` (a file or
    descriptor); or, with `process`, one already started (restarted by the app
    itself), whose status item is the first after the `seen` ones. Ready once
    its status item has registered (`tray_s` after the start) and the popover
    page answers `ready` (`page_s`)."""

    def __init__(self, env, record, binary=None, output=None, process=None, seen=None, ready=POPOVER_HOOKS,
                 every=0.1):
        self.record = record
        self.seen = len(self.items()) if seen is None else seen
        self.started = time.monotonic()
        self.process = process or subprocess.Popen([binary], env=env, stdout=output or sys.stdout,
                                                   stderr=output or sys.stderr)
        try:
            self.item = wait_for(lambda: self.running() and len(self.items()) > self.seen and self.items()[self.seen],
                                 "the status item to register", every=every)
            self.tray_s = time.monotonic() - self.started
            wait_for(lambda: self.running() and evaluate(POPOVER, ready), "the popover page to load and install its hooks",
                     every=every)
            self.page_s = time.monotonic() - self.started
        except BaseException:
            if not process:
                self.kill()
            raise

    def items(self):
        with open(self.record) as lines:
            return lines.read().split()

    def running(self):
        if self.process.poll() is not None:
            raise Ended(f"the app ended with status {self.process.returncode}")
        return True

    def wait_exit(self, timeout=15):
        return self.process.wait(timeout=timeout)

    def quit(self, timeout=15):
        """Quits through the bridge, as the popover's Quit does, and returns the exit status.
        Asked a moment later, so that the evaluation is answered before the app goes."""
        evaluate(POPOVER, 'setTimeout(() => window.__vantly.invoke("quit_app"), 100); return true;')
        return self.wait_exit(timeout)

    def stop(self, timeout=15):
        """SIGTERM, as a session ends it, and SIGKILL if that is not enough."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.kill()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def windows(self):
        return visible_windows(self.process.pid)


# --- the desktop services a run brings ---------------------------------------------------------


def _ready_helper(command, ready, what, env=None):
    helper = subprocess.Popen(command, stdout=subprocess.PIPE, text=True, env=env)
    if helper.stdout.readline().strip() != ready:
        helper.kill()
        helper.wait()
        raise SystemExit(f"{what} did not start")
    return helper


def start_watcher(record):
    """A StatusNotifierWatcher that appends each item's bus name to the file `record`."""
    return _ready_helper(["/usr/bin/python3", os.path.join(HERE, "sni_watcher.py"), record], "watcher ready",
                         "the test StatusNotifierWatcher")


def start_notifications(record):
    """A notification service that appends each notice to the file `record` as a JSON line."""
    return _ready_helper(["/usr/bin/python3", os.path.join(HERE, "notification_server.py"), record],
                         "notifications ready", "the test notification service")


def notices(record):
    """The notices the test notification service has had: [{app, summary, body}]."""
    with open(record) as lines:
        return [json.loads(line) for line in lines if line.strip()]


def start_keyring(env, password="test"):
    """gnome-keyring as the secret service on this session bus, its login keyring unlocked in
    the home `env` names."""
    keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                               env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    keyring.stdin.write(password.encode())
    keyring.stdin.close()
    try:
        wait_for(lambda: has_owner("org.freedesktop.secrets"), "the secret service")
    except TimedOut:
        keyring.kill()
        keyring.wait()
        raise
    return keyring


def stored_keys(service=APP_ID):
    """Every secret the secret service holds for the app: [(account, secret)]. secret-tool finds
    the keyring through this process's HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR."""
    out = subprocess.run(["secret-tool", "search", "--all", "--unlock", "service", service],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
    secrets = [line.split("=", 1)[1].strip() for line in out.splitlines() if line.startswith("secret =")]
    accounts = [line.split("=", 1)[1].strip() for line in out.splitlines() if line.startswith("attribute.account =")]
    return list(zip(accounts, secrets))


def test_api_key():
    """A key of the Revlyst form, new for each run: its random part alone finds it anywhere."""
    return "rvl_e2e_" + uuid.uuid4().hex


def build_config(path=TEST_CONFIG):
    return json.load(open(path))


def config_tls_dir(path=TEST_CONFIG):
    """The folder of the test CA a build configuration trusts (ca.pem, server.pem, server.key)."""
    return os.path.dirname(os.path.normpath(os.path.join(os.path.dirname(path), build_config(path)["tls"]["extraCaFile"])))


class Revlyst:
    """The loopback fake Revlyst server (tests/fixtures/fake-revlyst/server.mjs) at `url`, trusted
    through the test CA in `tls_dir`. Called with a control path (and a body for a POST), it
    programs the server or reads what it received."""

    def __init__(self, url, tls_dir):
        self.url = url
        self.tls_dir = tls_dir
        self.process = None
        self._tls = None

    @classmethod
    def named_by(cls, config_path=TEST_CONFIG):
        """The server a build configuration points the app at."""
        return cls(build_config(config_path)["revlyst"]["apiBaseUrl"], config_tls_dir(config_path))

    def start(self, api_key, fixtures=None):
        """Starts the server on the port of `url`. The key it demands goes through the environment:
        no argument list may hold it."""
        command = ["node", os.path.join(ROOT, "tests/fixtures/fake-revlyst/server.mjs"),
                   "--port", self.url.rsplit(":", 1)[1], "--cert", os.path.join(self.tls_dir, "server.pem"),
                   "--key", os.path.join(self.tls_dir, "server.key")]
        if fixtures:
            command += ["--fixtures", fixtures]
        self.process = subprocess.Popen(command, env=dict(os.environ, FAKE_REVLYST_API_KEY=api_key),
                                        stdout=subprocess.PIPE, text=True)
        started = json.loads(self.process.stdout.readline() or "{}")
        if "port" not in started:
            self.stop()
            raise SystemExit("the fake Revlyst server did not start")
        return self

    def __call__(self, path, body=None):
        if self._tls is None:
            self._tls = ssl.create_default_context(cafile=os.path.join(self.tls_dir, "ca.pem"))
        request = urllib.request.Request(self.url + path, data=None if body is None else json.dumps(body).encode(),
                                         method="GET" if body is None else "POST",
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, context=self._tls, timeout=5) as answer:
            return json.loads(answer.read())

    def requests(self):
        return self("/__requests")

    def reset(self):
        return self("/__reset", {})

    def program(self, slug, **program):
        return self("/__control", dict(program, slug=slug))

    def set_mrr(self, slug, mrr):
        """The sample startup `slug` answers with this MRR from now on."""
        body = json.load(open(os.path.join(ROOT, f"tests/fixtures/fake-revlyst/startups/{slug}.json")))
        body["data"]["revenue"]["mrr"] = mrr
        return self.program(slug, body=body)

    # A helper list stops the server like any other process.
    def terminate(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()

    def wait(self):
        return self.process.wait() if self.process else None

    def stop(self):
        self.terminate()
        self.wait()


def stop_all(helpers):
    """Stops the helper processes a run started, the last started first."""
    for helper in reversed(helpers):
        helper.terminate()
        helper.wait()


# --- page steps several runs share ---------------------------------------------------------------


def open_popover(app):
    if "Vantly" not in visible_windows(app.process.pid):
        activate(app.item)
    return wait_for(lambda: visible_windows(app.process.pid).get("Vantly"), "the popover to show")


def open_preferences(app, section=None):
    """Preferences opened through the bridge, its page loaded, on `section` if one is named."""
    page(POPOVER, 'await window.__vantly.invoke("open_preferences"); return true;')
    wait_for(lambda: visible_windows(app.process.pid).get("Vantly Settings"), "Preferences")
    wait_page(PREFERENCES, "!!$('.prefs-sidebar')", "the Preferences page")
    if section:
        page(PREFERENCES, f"byText('.prefs-section-btn', {json.dumps(section)}).click(); return true")


def turn_notifications_on(app):
    """Notifications are off until the user turns them on in Preferences' General section.
    The engine asks for the permission only within a second of a user's gesture, and an
    evaluation counts as one: the click comes first thing in its own evaluation, even when
    the page is busy."""
    open_preferences(app, "General")
    wait_page(PREFERENCES, "!!byText('.prefs-row-title', 'Notifications')", "the Notifications row")
    page(PREFERENCES, """let row = byText('.prefs-row-title', 'Notifications');
        while (row && !row.querySelector('input')) row = row.parentElement;
        row.querySelector('input').click(); return true""")
    wait_page(PREFERENCES, "localStorage.getItem('vantly_notifications') === 'true'", "notifications on")


def set_goal(slug, target):
    """A goal typed into the popover's card of `slug`; returns once the card shows it."""
    card = f".popover-startup-card[data-slug={json.dumps(slug)}]"
    page(POPOVER, f"$({json.dumps(card + ' .popover-set-goal')}).click(); await sleep(100);"
                  f"const input = $('.popover-goal-input'); fill(input, {json.dumps(str(target))}); await sleep(50);"
                  "press(input, 'Enter'); return true")
    wait_page(POPOVER, f"!!$({json.dumps(card + ' .popover-goal-label')})", "the goal label")
