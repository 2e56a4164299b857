#!/usr/bin/python3
"""Runs the demo build of Vantly against the fake Revlyst server.

Usage: demo.py <vantly built with config/demo.json> <config/demo.json> [<screenshot folder>]

With a screenshot folder it expects a private session bus and Xvfb (scripts/demo
starts them): it brings its own secret service, status item watcher and
notification service, takes pictures of the popover and Preferences, and quits.
Without one it runs on your desktop until you quit the app."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from gi.repository import Gio, GLib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests/app"))
import update_server  # noqa: E402 - the app tests' update endpoint, found through the path above
BINARY = os.path.abspath(sys.argv[1])
CONFIG_PATH = os.path.abspath(sys.argv[2])
SCREENS = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
CONFIG = json.load(open(CONFIG_PATH))
APP_ID = CONFIG["identifier"]
REVLYST = CONFIG["revlyst"]["apiBaseUrl"]
TLS_DIR = os.path.dirname(os.path.normpath(os.path.join(os.path.dirname(CONFIG_PATH), CONFIG["tls"]["extraCaFile"])))
DEMO_KEY = "rvl_demo_0000000000000000"
STARTUPS = ["quill-ai", "harbor-host", "tiny-metrics", "lumen-notes", "orbit-crm"]

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def wait_for(probe, what, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            value = probe()
            if value:
                return value
        except Exception:  # noqa: BLE001 - not there yet
            pass
        time.sleep(0.1)
    raise SystemExit(f"demo: timed out waiting for {what}")


def call(name, path, interface, method, args=None, reply="()", timeout=10000):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, timeout, None).unpack()


def has_owner(name):
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                GLib.Variant("(s)", (name,)), "(b)")[0]


def evaluate(label, body):
    return json.loads(call(APP_ID + ".Automation", "/Automation", "app.vantly.Automation", "Evaluate",
                           GLib.Variant("(ss)", (label, body)), "(s)")[0])


def screenshot(name, title):
    """The named window's part of the screen."""
    path = os.path.join(SCREENS, name)
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                           capture_output=True, text=True).stdout.split()
    geometry = dict(line.split("=") for line in subprocess.run(
        ["xdotool", "getwindowgeometry", "--shell", found[0]], capture_output=True, text=True).stdout.split())
    crop = f"{geometry['WIDTH']}x{geometry['HEIGHT']}+{geometry['X']}+{geometry['Y']}"
    subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", path], check=False)
    print(f"demo: {path}", flush=True)


def start_private_desktop(home, env, helpers):
    """What a desktop session would provide: a secret service, a tray and notifications."""
    keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"], env=env,
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    keyring.stdin.write(b"demo")
    keyring.stdin.close()
    helpers.append(keyring)
    wait_for(lambda: has_owner("org.freedesktop.secrets"), "the secret service")
    record = os.path.join(home, "items")
    open(record, "w").close()
    for script, arg in (("sni_watcher.py", record), ("notification_server.py", os.path.join(home, "notices"))):
        helper = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tests/app", script), arg],
                                  stdout=subprocess.PIPE, text=True)
        helpers.append(helper)
        helper.stdout.readline()
    return record


def fill_in(app):
    """The demo key and startups, put where an earlier version of the app kept
    them; the app moves the key into the secret store as it loads."""
    # Until the app's page has loaded the window holds an empty document, whose storage is not the app's.
    wait_for(lambda: evaluate("main", "return document.readyState === 'complete' && "
                                      "typeof window.__vantlyPreparePopoverOpen === 'function'"), "the popover page")
    evaluate("main", f"""localStorage.setItem("vantly_startups", {json.dumps(json.dumps(STARTUPS))});
                        localStorage.setItem("vantly_api_key", {json.dumps(DEMO_KEY)});
                        setTimeout(() => location.reload(), 50); return true;""")
    time.sleep(0.5)
    wait_for(lambda: evaluate("main", "return document.readyState === 'complete' && "
                                      "typeof window.__vantlyPreparePopoverOpen === 'function'"), "the page again")


def tour(app, record):
    os.makedirs(SCREENS, exist_ok=True)
    item = wait_for(lambda: open(record).read().split(), "the status item")[-1]
    call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (1000, 10)))
    wait_for(lambda: evaluate("main", "return document.querySelectorAll('.popover-startup-card .popover-growth')"
                                      f".length >= {len(STARTUPS) - 1} && !document.querySelector('.popover-loading, .animate-spin')"),
             "the cards")
    # Shown afresh, so that the picture holds no frame from the first load.
    for _ in range(2):
        time.sleep(0.8)
        call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (1000, 10)))
    time.sleep(1.5)
    screenshot("popover.png", "Vantly")
    evaluate("main", 'await window.__vantly.invoke("open_preferences"); return true;')
    wait_for(lambda: evaluate("preferences", "return !!document.querySelector('.prefs-version-line')"),
             "Preferences")
    time.sleep(1.0)
    screenshot("preferences.png", "Vantly Settings")
    evaluate("preferences", """[...document.querySelectorAll('.prefs-section-btn')]
        .find((b) => b.textContent.trim() === 'Startups').click(); return true;""")
    wait_for(lambda: evaluate("preferences", "return !!document.querySelector('.detail-name')"), "the startup detail")
    time.sleep(1.0)
    screenshot("startup-detail.png", "Vantly Settings")
    evaluate("main", 'setTimeout(() => window.__vantly.invoke("quit_app"), 100); return true;')


def main():
    home = tempfile.mkdtemp(prefix="vantly-demo-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
               XDG_CONFIG_HOME=f"{home}/config", XDG_STATE_HOME=f"{home}/state", WEBKIT_DISABLE_DMABUF_RENDERER="1")
    helpers = []
    try:
        record = None
        if SCREENS:
            runtime = os.path.join(home, "run")
            os.makedirs(runtime, mode=0o700)
            env["XDG_RUNTIME_DIR"] = runtime
            record = start_private_desktop(home, env, helpers)
        elif not has_owner("org.freedesktop.secrets"):
            print("demo: no secret service on this desktop; the app will ask for a key", flush=True)
        server = subprocess.Popen(["node", os.path.join(ROOT, "tests/fixtures/fake-revlyst/server.mjs"),
                                   "--port", REVLYST.rsplit(":", 1)[1],
                                   "--cert", os.path.join(TLS_DIR, "server.pem"),
                                   "--key", os.path.join(TLS_DIR, "server.key"), "--api-key", DEMO_KEY],
                                  stdout=subprocess.PIPE, text=True)
        helpers.append(server)
        print(f"demo: fake Revlyst at {json.loads(server.stdout.readline())['url']}", flush=True)
        # The demo's update endpoint, with nothing newer to offer.
        helpers.append(update_server.start(os.path.join(home, "updates"), CONFIG_PATH))
        app = subprocess.Popen([BINARY], env=env)
        wait_for(lambda: has_owner(APP_ID + ".Automation"), "the app")
        fill_in(app)
        if SCREENS:
            tour(app, record)
        else:
            print("demo: Vantly is running with sample startups; click its tray icon. Quit it to end the demo.",
                  flush=True)
            evaluate("main", 'await window.__vantly.invoke("open_preferences"); return true;')
        status = app.wait()
    finally:
        if not SCREENS:
            # The demo's key lives in the desktop's keyring under the demo identifier only.
            subprocess.run(["secret-tool", "clear", "service", APP_ID], check=False)
        for helper in reversed(helpers):
            helper.terminate()
            helper.wait()
        shutil.rmtree(home, ignore_errors=True)
    sys.exit(status)


if __name__ == "__main__":
    main()
