"""What every desktop driver shares: a private headless session (display,
buses, home), the app started in it, its status item found on the real
panel by its picture, and clean-up of every process the session started.

A driver is run as `<driver>.py <vantly binary built with automation on> <artifact folder>`
(the arguments of the app tests, whose helpers it reuses) and needs no
session of its own: it makes the display and buses itself, since some
desktops need them started in a given order."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app"))

SCREEN = (1280, 800)
APP_ID = "com.pellam.vantly"
# Extra seconds every wait may take on a slow machine (CI shares two cores).
SLACK = float(os.environ.get("VANTLY_DESKTOP_SLACK", "1"))


def helpers():
    """The app tests' driver (tests/app/driver.py), imported once the session bus exists."""
    import driver
    return driver


class Failed(Exception):
    pass


def wait_until(probe, what, timeout=20.0, interval=0.1):
    """probe()'s first true value; a clear failure naming `what` after `timeout` seconds."""
    deadline = time.monotonic() + timeout * SLACK
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # a host still starting answers with errors
            last_error = error
        time.sleep(interval)
    raise Failed(f"timed out after {timeout:.0f} s waiting for {what}" +
                 (f" (last error: {last_error})" if last_error else ""))


class Session:
    """A private desktop session: its own home, runtime folder, display and buses.

    Every process it starts carries a marker in its environment, so that the
    ones started on its behalf (bus-activated services, helpers of helpers) are
    found and ended too."""

    def __init__(self, name, artifacts):
        self.name = name
        self.started = time.monotonic()
        self.artifacts = os.path.join(os.path.abspath(artifacts), "desktops")
        os.makedirs(self.artifacts, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix=f"vantly-desktop-{name}-")
        os.chmod(self.root, 0o755)
        self.logs = os.path.join(self.root, "logs")
        os.makedirs(self.logs)
        self.mark = uuid.uuid4().hex
        self.processes = []
        self.results = []
        home = os.path.join(self.root, "home")
        run = os.path.join(self.root, "run")
        for folder in (home, run):
            os.makedirs(folder, mode=0o700)
        # The session's processes are all started from this environment; the
        # outer session's display, buses and desktop are not theirs.
        for variable in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS",
                         "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                         "SWAYSOCK", "XAUTHORITY", "GDK_BACKEND", "QT_QPA_PLATFORM"):
            os.environ.pop(variable, None)
        os.environ.update(HOME=home, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=f"{home}/.config",
                          XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache",
                          XDG_STATE_HOME=f"{home}/.local/state", VANTLY_APP_TEST_MARK=self.mark,
                          NO_AT_BRIDGE="1", WEBKIT_DISABLE_DMABUF_RENDERER="1")
        self.home = home
        signal.signal(signal.SIGTERM, self._stopped)

    @staticmethod
    def _stopped(*_):
        # The run's time is up: unwind, so that close() still ends the session's processes.
        raise Failed("stopped from outside (SIGTERM)")

    # --- processes ---------------------------------------------------------------------
    def start(self, argv, log=None, env=None, **options):
        """Starts argv in a process group of its own, its output in the session's logs."""
        log = log or os.path.basename(argv[0])
        output = open(os.path.join(self.logs, log + ".log"), "ab")
        process = subprocess.Popen(argv, stdout=options.pop("stdout", output), stderr=output,
                                   env=env or os.environ.copy(), start_new_session=True, **options)
        process.log_name = log
        self.processes.append(process)
        return process

    def log_text(self, log):
        try:
            with open(os.path.join(self.logs, log + ".log"), errors="replace") as text:
                return text.read()
        except OSError:
            return ""

    def close(self):
        if self.failures():
            # What the hosts said, for whoever reads a failed run.
            shutil.copytree(self.logs, os.path.join(self.artifacts, f"{self.name}-logs"), dirs_exist_ok=True)
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + 5
        for process in self.processes:
            try:
                process.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait()
        # What the buses started for the session, and anything that left its group.
        for attempt in range(20):
            left = helpers_marked(self.mark)
            if not left:
                break
            for pid in left:
                try:
                    os.kill(pid, signal.SIGTERM if attempt < 10 else signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.2)
        shutil.rmtree(self.root, ignore_errors=True)

    def updates(self):
        """The loopback update endpoint of the test configuration, answering "no update"."""
        os.makedirs(os.path.join(self.root, "updates", "files"))
        server = self.start([sys.executable, os.path.join(HERE, "..", "app", "update_server.py"),
                             os.path.join(self.root, "updates")], log="updates", stdout=subprocess.PIPE, text=True)
        if server.stdout.readline().strip() != "update server ready":
            # Its port is taken (an app test beside this run): the app's update check then
            # fails quietly, which nothing here looks at.
            self.note("the loopback update endpoint is busy; the app's update checks will fail quietly")

    # --- display and buses ----------------------------------------------------------------
    def xvfb(self, *extra):
        read_end, write_end = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                    "-nolisten", "tcp", "-noreset", *extra], log="Xvfb", pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise Failed("Xvfb did not start: " + self.log_text("Xvfb")[-500:])
        os.environ["DISPLAY"] = ":" + number
        return os.environ["DISPLAY"]

    def bus(self, config):
        """A bus daemon on its own, by the configuration file given (or "--session"); its address."""
        argv = ["dbus-daemon", "--nofork", "--print-address=1"]
        argv += ["--session"] if config == "--session" else ["--config-file=" + config]
        process = self.start(argv, log="dbus-" + ("session" if config == "--session" else "system"),
                             stdout=subprocess.PIPE)
        address = process.stdout.readline().decode().strip()
        if not address:
            raise Failed("a bus daemon did not start")
        return address

    def buses(self, system=False):
        """The session bus (started with today's environment, which its activated services
        inherit) and, with `system`, a stand-in system bus with no services, on which the
        desktop's login-manager lookups fail quietly."""
        if system:
            os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = self.bus(os.path.join(HERE, "..", "app", "bare-session-bus.conf"))
            os.environ.setdefault("XDG_SESSION_ID", "1")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus("--session")
        self.keyring()

    def keyring(self):
        """A login keyring, unlocked, as a desktop session has one. Without it the first
        call to the secret service activates gnome-keyring, which asks on screen for a
        password for a new keyring, and the app waits on that answer."""
        keyring = self.start(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                             log="gnome-keyring", stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        keyring.stdin.write(b"desktop-test")
        keyring.stdin.close()
        wait_until(lambda: name_has_owner("org.freedesktop.secrets"), "the login keyring's secret service")

    # --- results --------------------------------------------------------------------------
    def check(self, condition, what):
        print(("ok   " if condition else "FAIL ") + f"[{self.name}] {what}", flush=True)
        self.results.append((bool(condition), what))
        return condition

    def note(self, what):
        print(f"     [{self.name}] {what}", flush=True)

    def failures(self):
        return [what for ok, what in self.results if not ok]

    def screenshot(self, label):
        path = os.path.join(self.artifacts, f"{self.name}-{label}.png")
        subprocess.run(["import", "-window", "root", path], stderr=subprocess.DEVNULL, check=False)
        return path


def helpers_marked(mark):
    return helpers().marked_processes(mark) if "driver" in sys.modules else _marked(mark)


def _marked(mark):
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    if f"VANTLY_APP_TEST_MARK={mark}".encode() in environ.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                pass
    return pids


# --- the picture of the screen ----------------------------------------------------------------
class Picture:
    """RGB pixels of the screen (or a part), row by row."""

    def __init__(self, width, height, data, left=0, top=0):
        self.width, self.height, self.data, self.left, self.top = width, height, data, left, top

    @staticmethod
    def of_x11_screen():
        raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], capture_output=True,
                             check=True).stdout
        return Picture(SCREEN[0], SCREEN[1], raw)

    @staticmethod
    def from_ppm(raw):
        # P6 <width> <height> <max>\n<data>
        fields, position = [], 0
        while len(fields) < 4:
            while raw[position:position + 1].isspace():
                position += 1
            end = position
            while not raw[end:end + 1].isspace():
                end += 1
            fields.append(raw[position:end])
            position = end
        width, height = int(fields[1]), int(fields[2])
        return Picture(width, height, raw[position + 1:position + 1 + width * height * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]


def star_mask(pixmaps):
    """The icon's shape from its IconPixmap entries (the largest): rows of booleans, cropped."""
    width, height, argb = max(pixmaps, key=lambda entry: entry[0])
    argb = bytes(argb)
    solid = [[argb[(y * width + x) * 4] >= 128 for x in range(width)] for y in range(height)]
    rows = [y for y in range(height) if any(solid[y])]
    columns = [x for x in range(width) if any(solid[y][x] for y in range(height))]
    return [row[columns[0]:columns[-1] + 1] for row in solid[rows[0]:rows[-1] + 1]]


def find_shape(picture, region, mask, least=0.55):
    """Where on the picture, within region (x0, y0, x1, y1), the shape of `mask` is drawn
    at any size from 8 to 48 pixels: the centre (x, y), its size and score, or None.

    The ground is the region's common colours; whatever differs from them forms
    blobs, and the blob whose outline best overlaps the shape (scaled to the
    blob's box) is the icon. Panels draw the item at a size of their own, in a
    colour of their own, so neither is assumed."""
    x0, y0, x1, y1 = region
    x0, y0 = max(0, x0), max(0, y0)
    x1, y1 = min(picture.width, x1), min(picture.height, y1)
    counts = {}
    for y in range(y0, y1, 2):
        for x in range(x0, x1, 2):
            colour = picture.pixel(x, y)
            counts[colour] = counts.get(colour, 0) + 1
    # Panels paint areas in several flat colours (the bar, a tray module's box): each
    # colour that covers a good part of the strip is ground.
    total = sum(counts.values())
    grounds = [colour for colour in sorted(counts, key=counts.get, reverse=True)[:6]
               if counts[colour] >= total * 0.015] or [max(counts, key=counts.get)]
    ink = set()
    for y in range(y0, y1):
        for x in range(x0, x1):
            r, g, b = picture.pixel(x, y)
            if all(abs(r - ground[0]) + abs(g - ground[1]) + abs(b - ground[2]) > 24 for ground in grounds):
                ink.add((x, y))
    best = None
    seen = set()
    mask_h, mask_w = len(mask), len(mask[0])
    for start in ink:
        if start in seen:
            continue
        blob, stack = [], [start]
        seen.add(start)
        while stack:
            x, y = stack.pop()
            blob.append((x, y))
            for neighbour in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                if neighbour in ink and neighbour not in seen:
                    seen.add(neighbour)
                    stack.append(neighbour)
        xs = [x for x, _ in blob]
        ys = [y for _, y in blob]
        left, top = min(xs), min(ys)
        width, height = max(xs) - left + 1, max(ys) - top + 1
        if not (8 <= width <= 48 and 8 <= height <= 48 and 0.7 <= width / height <= 1.4):
            continue
        inside = set(blob)
        both = either = 0
        for y in range(height):
            for x in range(width):
                wanted = mask[y * mask_h // height][x * mask_w // width]
                drawn = (left + x, top + y) in inside
                both += wanted and drawn
                either += wanted or drawn
        score = both / either if either else 0
        if score >= least and (best is None or score > best[3]):
            best = (left + width // 2, top + height // 2, (width, height), score)
    return best


# --- the app in the session ---------------------------------------------------------------------
class App:
    """The app started in the session from a fresh home, as a user would start it."""

    def __init__(self, session, binary, log="vantly", env=None):
        app_test = helpers()
        self.session = session
        self.home, self.env = app_test.temporary_home(f"vantly-desktop-{session.name}-app-")
        self.env.update(env or {})
        self.mark = self.env["VANTLY_APP_TEST_MARK"]
        self.binary = binary
        self.process = session.start([binary], log=log, env=self.env)
        self.item = f"org.kde.StatusNotifierItem-{self.process.pid}-1"

    def wait_ready(self):
        app_test = helpers()
        wait_until(lambda: self.process.poll() is None and name_has_owner(self.item),
                   f"the app's status item {self.item} on the session bus (app exit: {self.process.poll()})")
        wait_until(lambda: app_test.evaluate("main", "return document.readyState === 'complete' && "
                                                     "typeof window.__vantlyPreparePopoverOpen === 'function'"),
                   "the popover page to load")
        return self

    def icon_mask(self):
        return star_mask(helpers().item_property(self.item, "IconPixmap"))

    def popover_visible(self):
        return helpers().evaluate("main", 'return await window.__vantly.invoke("plugin:window|is_visible")') is True

    def x11_popover(self):
        """The popover's (x, y, width, height, window id) when it is mapped on the X display, else None."""
        return helpers().visible_windows(self.process.pid).get("Vantly")

    def leftovers(self):
        return helpers().marked_processes(self.mark)


def name_has_owner(name):
    from gi.repository import GLib
    return helpers().call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                          GLib.Variant("(s)", (name,)), "(b)")[0]


def tray_host_ready():
    """Whether a StatusNotifierWatcher runs and says an item host (the panel's tray) is registered."""
    from gi.repository import GLib
    return name_has_owner("org.kde.StatusNotifierWatcher") and helpers().call(
        "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered")), "(v)")[0]


def watch_bus(session, rule, log):
    """A dbus-monitor on the session bus writing what matches `rule` to the session log `log`."""
    process = session.start(["dbus-monitor", "--session", rule], log=log)
    wait_until(lambda: "NameAcquired" in session.log_text(log), f"dbus-monitor ({log}) to start", timeout=5)
    return process


# --- X11 desktops ---------------------------------------------------------------------------------
def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True).stdout


def work_area():
    """The X screen's work area (x, y, width, height): the screen less its panels."""
    text = subprocess.run(["xprop", "-root", "_NET_WORKAREA"], capture_output=True, text=True).stdout
    if "=" not in text:
        return None
    values = [int(v) for v in text.split("=", 1)[1].replace(",", " ").split()[:4]]
    return tuple(values) if len(values) == 4 else None


def panel_strips(area):
    """The screen's strips outside the work area, as search regions (top or bottom panels)."""
    x, y, width, height = area
    strips = []
    if y > 0:
        strips.append((0, 0, SCREEN[0], y))
    if y + height < SCREEN[1]:
        strips.append((0, y + height, SCREEN[0], SCREEN[1]))
    return strips


def find_icon_x11(app, what="the star icon on the panel", timeout=20):
    """The centre of the app's icon as the panel draws it, found by its shape."""
    mask = app.icon_mask()

    def probe():
        area = work_area()
        strips = panel_strips(area) if area else []
        picture = Picture.of_x11_screen()
        for strip in strips or [(0, 0, SCREEN[0], SCREEN[1])]:
            found = find_shape(picture, strip, mask)
            if found:
                return found
        return None

    return wait_until(probe, what, timeout=timeout, interval=0.5)


def click_at(x, y, button=1, repeat=1):
    xdotool("mousemove", "--sync", x, y)
    xdotool("click", "--repeat", repeat, "--delay", 80, button)


def key(*keys):
    xdotool("key", *keys)


def park_pointer():
    """The pointer away from the panels, where hovering opens nothing."""
    xdotool("mousemove", SCREEN[0] // 2, SCREEN[1] // 2)


def prime_keyboard():
    """One Shift tap, before any check depends on a key.

    On a fresh Xvfb the first synthetic key event is not like the later ones:
    on KDE Plasma an Alt+F4 sent as that first event (xdotool's 12 ms between
    the keys) reached kglobalaccel without its key press in about two runs of
    five, so kwin was never asked to close anything; every later Alt+F4 of the
    same session did reach it, and so did the first one once Alt was held a
    moment or any key had been typed before. A person's keyboard has always
    typed before their first shortcut, so the session does too."""
    key("shift")
    time.sleep(0.3)


SHORTCUT_LOG = "shortcuts"


def watch_shortcuts(session):
    """On hosts whose window manager takes its shortcuts from kglobalaccel (KDE), a log of
    the shortcuts it reports, so that a failed key check says whether the host saw the key."""
    if name_has_owner("org.kde.kglobalaccel"):
        watch_bus(session, "interface='org.kde.kglobalaccel.Component',member='globalShortcutPressed'",
                  SHORTCUT_LOG)


def shortcuts_seen(session, action):
    """How many times kglobalaccel reported `action` (e.g. "Window Close"); None where it does not run."""
    text = session.log_text(SHORTCUT_LOG)
    return text.count(f'string "{action}"') if text else None


def attempt(session, what, probe, timeout=10):
    """wait_until that records a failed check instead of ending the run."""
    try:
        return wait_until(probe, what, timeout=timeout)
    except Failed as error:
        session.check(False, str(error))
        return None


def expected_left(click_x, width, area):
    """Where the placement rule puts the popover's left edge for a click at click_x:
    centred under it, kept inside the work area."""
    left = int(click_x - width / 2)
    return max(area[0], min(left, area[0] + area[2] - width))


def check_placement(session, geometry, icon, area, side):
    x, y, width, height = geometry[:4]
    session.note(f"popover at ({x}, {y}), {width} x {height}; icon at {icon[:2]}; work area {area}")
    if side == "top":
        session.check(area[1] <= y <= area[1] + 12,
                      f"the popover's top edge ({y}) lies just under the top panel (work area from y {area[1]})")
    else:
        bottom = area[1] + area[3]
        session.check(bottom - 12 <= y + height <= bottom,
                      f"the popover's bottom edge ({y + height}) lies just above the bottom panel (work area to y {bottom})")
    wanted = expected_left(icon[0], width, area)
    session.check(abs(x - wanted) <= 20, f"the popover's left edge ({x}) is within 20 px of the placement rule's {wanted}")


def menu_requests(session, log):
    """How many times a host asked the app for its menu (dbus-monitor log)."""
    text = session.log_text(log)
    return text.count("member=GetLayout") + text.count("member=AboutToShow")


def changed_outside_panels(before, after, area, least=1500):
    """Whether a sizeable part of the work area changed between two pictures of the screen:
    how a menu the host opens shows, whether or not it is a window of its own."""
    changed = 0
    for y in range(area[1], area[1] + area[3], 2):
        row = y * after.width * 3
        for x in range(area[0], area[0] + area[2], 2):
            i = row + x * 3
            if before.data[i:i + 3] != after.data[i:i + 3]:
                changed += 1
    return changed * 4 >= least


def x11_panel_checks(session, app, side, double_click_toggles=False):
    """What every X11 panel must do with the item: the story of the issue, step by step,
    each step recorded; returns what each kind of click did, for the closing note."""
    seen = {}
    menu_log = "dbusmenu"
    watch_bus(session, "interface='com.canonical.dbusmenu'", menu_log)
    watch_shortcuts(session)
    park_pointer()
    try:
        icon = find_icon_x11(app)
    except Failed as error:
        session.check(False, f"the icon is on the panel ({error})")
        session.screenshot("no-icon")
        return seen, None, menu_log, app
    session.check(True, f"the icon is on the panel, centred at {icon[:2]}, {icon[2][0]} x {icon[2][1]} px "
                        f"(shape match {icon[3]:.2f})")
    area = work_area()
    x, y = icon[:2]

    # Left click, second click.
    click_at(x, y)
    shown = attempt(session, "the popover after a left click on the icon", app.x11_popover)
    if shown:
        session.check(True, "a left click shows the popover")
        check_placement(session, shown, icon, area, side)
        seen["left click"] = f"popover shown at ({shown[0]}, {shown[1]}) {shown[2]} x {shown[3]}"
        session.screenshot("popover")
        click_at(x, y)
        hidden = attempt(session, "the popover to hide after a second click", lambda: not app.x11_popover())
        session.check(bool(hidden), "a second left click hides it")
        seen["second click"] = "hides" if hidden else "left it shown"
    else:
        seen["left click"] = "no popover"
        session.screenshot("left-click")

    # Alt+F4 on the shown popover hides it; the app and its item stay.
    park_pointer()
    click_at(x, y)
    shown = attempt(session, "the popover before Alt+F4", app.x11_popover)
    if shown:
        focused = attempt(session, "the shown popover to have the keyboard focus",
                          lambda: xdotool("getactivewindow").strip() == shown[4], timeout=5)
        session.check(bool(focused), "the shown popover has the keyboard focus (Alt+F4 goes to it)")
        session.screenshot("alt-f4-before")
        closes_before = shortcuts_seen(session, "Window Close")
        key("alt+F4")
        gone = attempt(session, "the popover to leave on Alt+F4", lambda: not app.x11_popover(), timeout=5)
        time.sleep(1.0)  # a quit would follow the close at once: give it the chance to show
        session.screenshot("alt-f4-after")
        alive = app.process.poll() is None
        what = f"Alt+F4 takes the popover away and the app keeps running (exit status {app.process.poll()})"
        if not gone and closes_before is not None:
            # Whether the fault lies before the window manager or after it.
            heard = shortcuts_seen(session, "Window Close") - closes_before
            what += f"; kglobalaccel reported Window Close {heard} time(s)"
        session.check(bool(gone) and alive, what)
        if alive:
            if not gone:
                key("Escape")
                attempt(session, "the popover to hide", lambda: not app.x11_popover(), timeout=3)
            click_at(x, y)
            again = attempt(session, "the popover on a click after Alt+F4", app.x11_popover)
            session.check(bool(again), "a click after Alt+F4 shows the popover again")
            seen["Alt+F4"] = ("hid it" if gone else "left it shown") + \
                ("; a click showed it again" if again else "; a later click showed nothing")
            if again:
                key("Escape")
                left = attempt(session, "Escape to hide the popover", lambda: not app.x11_popover(), timeout=5)
                session.check(bool(left), "Escape in the popover hides it")
                if not left:
                    click_at(x, y)
        else:
            seen["Alt+F4"] = f"the app quit (status {app.process.returncode})"
            # Started again, so that the rest of the story is still told.
            app = App(session, app.binary, log="vantly-restarted",
                      env={"VANTLY_POPOVER_RELEASE_SECONDS": str(POPOVER_RELEASE_SECONDS)}).wait_ready()
            x, y = find_icon_x11(app)[:2]

    # Double click: reported, and required only where the host turns it into a toggle.
    park_pointer()
    before = bool(app.x11_popover())
    click_at(x, y, repeat=2)
    time.sleep(1.0)
    after = bool(app.x11_popover())
    seen["double click"] = f"popover {'shown' if before else 'hidden'} before, {'shown' if after else 'hidden'} after"
    if double_click_toggles:
        session.check(after != before, "a double click toggles the popover")
    if after:
        click_at(x, y)
        attempt(session, "the popover to hide", lambda: not app.x11_popover(), timeout=5)

    # Right click: the app's own menu.
    park_pointer()
    asked = menu_requests(session, menu_log)
    before = Picture.of_x11_screen()
    click_at(x, y, button=3)
    menu = attempt(session, "the host to ask the app for its menu on a right click",
                   lambda: menu_requests(session, menu_log) > asked, timeout=8)
    opened = attempt(session, "a menu to open on a right click",
                     lambda: changed_outside_panels(before, Picture.of_x11_screen(), work_area()), timeout=5)
    session.check(bool(menu and opened), "a right click opens the app's menu")
    session.screenshot("menu")
    seen["right click"] = ("the app's menu" if menu and opened else
                           "a menu, but not the app's" if opened else "nothing")
    if opened:
        key("Escape")
        time.sleep(0.3)
    return seen, (x, y), menu_log, app


# The popover's page is let go after this many seconds hidden here (five minutes in use).
POPOVER_RELEASE_SECONDS = 15


def popover_made_again(session, app, x, y):
    """Hidden for the release delay, the popover lets its page and the web process go; a real
    click on the icon makes the page again and shows it."""
    park_pointer()
    if app.x11_popover():
        key("Escape")
    app_test = helpers()
    web = lambda: app_test.process_names(app_test.process_tree(app.process.pid)).count("WebKitWebProces")
    gone = attempt(session, "the popover's page and web process to be let go", lambda: web() == 0,
                   timeout=POPOVER_RELEASE_SECONDS + 30)
    session.check(bool(gone), f"hidden for {POPOVER_RELEASE_SECONDS} s, the popover's page and web process go")
    if not gone:
        return "not let go"
    clicked = time.monotonic()
    click_at(x, y)
    shown = attempt(session, "the popover made again after a click", app.x11_popover, timeout=10)
    # Painted, not only loaded: its first contentful paint.
    ready = shown and attempt(session, "the new popover page painted", lambda: app_test.evaluate(
        "main", "return !!document.querySelector('.popover-refresh') && "
                "performance.getEntriesByName('first-contentful-paint').length > 0"), timeout=10)
    took = time.monotonic() - clicked
    session.check(bool(shown and ready), "a click on the icon shows the popover made again, its page painted")
    time.sleep(0.5)  # the open animation
    session.screenshot("popover-made-again")
    if shown:
        click_at(x, y)
        attempt(session, "the popover to hide", lambda: not app.x11_popover(), timeout=5)
    return f"let go, shown again with its page {took:.1f} s after the click" if shown and ready else "not shown again"


def second_start(session, app, x11=True):
    """A second start while the app runs: it hands over to the first and leaves, showing the popover."""
    second = session.start([app.binary], log="vantly-second", env=app.env)
    try:
        status = second.wait(10 * SLACK)
    except subprocess.TimeoutExpired:
        status = None
        os.killpg(second.pid, signal.SIGTERM)
        second.wait()
    session.check(status == 0, f"a second start exits 0 at once (status {status})")
    shown = attempt(session, "the popover after a second start",
                    (app.x11_popover if x11 else app.popover_visible), timeout=8)
    session.check(bool(shown), "a second start shows the running app's popover")
    return ("exited 0, popover shown" if status == 0 and shown else
            f"exit status {status}, popover {'shown' if shown else 'not shown'}")


def quit_from_menu(session, app, x, y, menu_log):
    """Right click, then the menu's last entry ("Quit Vantly") with the keyboard: the app ends."""
    park_pointer()
    if app.x11_popover():
        key("Escape")
    asked = menu_requests(session, menu_log)
    click_at(x, y, button=3)
    if not attempt(session, "the app's menu before quitting", lambda: menu_requests(session, menu_log) > asked, 8):
        return "no menu to quit from"
    time.sleep(0.4)
    key("Up")
    time.sleep(0.2)
    key("Return")
    try:
        status = app.process.wait(10 * SLACK)
    except subprocess.TimeoutExpired:
        status = None
    session.check(status == 0, f'"Quit Vantly" in the menu ends the app with status 0 (status {status})')
    left = attempt(session, "no app process left after quitting", lambda: not app.leftovers(), timeout=10)
    session.check(bool(left), "no web or network process is left after quitting")
    return f"quit, status {status}"


def finish(session, seen):
    session.note("summary: " + "; ".join(f"{what}: {result}" for what, result in seen.items()))
    failures = session.failures()
    if failures:
        print(f"[{session.name}] {len(failures)} check(s) failed", flush=True)
        return 1
    print(f"[{session.name}] passed", flush=True)
    return 0


def has_wm():
    return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout


def run_desktop(name, story, picture=None):
    """A desktop's whole run: story(session, binary, seen) in a session of its own, a failure it
    raises recorded and pictured (picture(session, label), else the X11 screenshot); exits with
    the outcome."""
    binary, artifacts = os.path.abspath(sys.argv[1]), sys.argv[2]
    session = Session(name, artifacts)
    seen = {}
    try:
        story(session, binary, seen)
    except Failed as error:
        session.check(False, str(error))
        (picture or Session.screenshot)(session, "failure")
    finally:
        status = finish(session, seen)
        session.close()
        print(f"[{name}] took {time.monotonic() - session.started:.0f} s", flush=True)
    sys.exit(status)


def run_x11_desktop(name, start_host, side, double_click_toggles=False):
    """The whole run of an X11 desktop: the host started by start_host(session), then the
    app and the panel story; exits with the outcome."""
    def story(session, binary, seen):
        start_host(session)
        wait_until(tray_host_ready, "the panel's tray to register as a StatusNotifierHost", timeout=30)
        session.note(f"host ready in {time.monotonic() - session.started:.1f} s")
        prime_keyboard()
        session.updates()
        app = App(session, binary, env={"VANTLY_POPOVER_RELEASE_SECONDS": str(POPOVER_RELEASE_SECONDS)}).wait_ready()
        found, point, menu_log, app = x11_panel_checks(session, app, side, double_click_toggles)
        seen.update(found)
        session.screenshot("panel")
        if point and app.process.poll() is None:
            seen["popover let go"] = popover_made_again(session, app, *point)
            seen["second start"] = second_start(session, app)
            seen["quit"] = quit_from_menu(session, app, *point, menu_log)

    run_desktop(name, story)
