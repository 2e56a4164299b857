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
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests/app"))
import driver  # noqa: E402 - the app tests' driver and update endpoint, found through the path above
import update_server  # noqa: E402
from driver import has_owner, wait_for  # noqa: E402

BINARY = os.path.abspath(sys.argv[1])
CONFIG_PATH = os.path.abspath(sys.argv[2])
SCREENS = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
CONFIG = driver.build_config(CONFIG_PATH)
APP_ID = CONFIG["identifier"]
DEMO_KEY = "rvl_demo_0000000000000000"
STARTUPS = ["quill-ai", "harbor-host", "tiny-metrics", "lumen-notes", "orbit-crm"]


def evaluate(label, body):
    return driver.evaluate(label, body, app_id=APP_ID)


def screenshot(name, title):
    """The named window's part of the screen."""
    path = os.path.join(SCREENS, name)
    driver.screenshot(path, title)
    print(f"demo: {path}", flush=True)


def start_private_desktop(home, env, helpers):
    """What a desktop session would provide: a secret service, a tray and notifications."""
    helpers.append(driver.start_keyring(env, "demo"))
    record = os.path.join(home, "items")
    open(record, "w").close()
    helpers.append(driver.start_watcher(record))
    helpers.append(driver.start_notifications(os.path.join(home, "notices")))
    return record


def fill_in(app):
    """The demo key and startups, put where an earlier version of the app kept
    them; the app moves the key into the secret store as it loads."""
    # Until the app's page has loaded the window holds an empty document, whose storage is not the app's.
    wait_for(lambda: evaluate("main", driver.POPOVER_HOOKS), "the popover page")
    evaluate("main", f"""localStorage.setItem("vantly_startups", {json.dumps(json.dumps(STARTUPS))});
                        localStorage.setItem("vantly_api_key", {json.dumps(DEMO_KEY)});
                        setTimeout(() => location.reload(), 50); return true;""")
    time.sleep(0.5)
    wait_for(lambda: evaluate("main", driver.POPOVER_HOOKS), "the page again")


def tour(app, record):
    os.makedirs(SCREENS, exist_ok=True)
    item = wait_for(lambda: open(record).read().split(), "the status item")[-1]
    driver.activate(item)
    wait_for(lambda: evaluate("main", "return document.querySelectorAll('.popover-startup-card .popover-growth')"
                                      f".length >= {len(STARTUPS) - 1} && !document.querySelector('.popover-loading, .animate-spin')"),
             "the cards")
    # Shown afresh, so that the picture holds no frame from the first load.
    for _ in range(2):
        time.sleep(0.8)
        driver.activate(item)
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
    home, env = driver.temporary_home("vantly-demo-", runtime=bool(SCREENS))
    helpers = []
    try:
        record = None
        if SCREENS:
            record = start_private_desktop(home, env, helpers)
        elif not has_owner("org.freedesktop.secrets"):
            print("demo: no secret service on this desktop; the app will ask for a key", flush=True)
        revlyst = driver.Revlyst.named_by(CONFIG_PATH)
        helpers.append(revlyst.start(DEMO_KEY))
        print(f"demo: fake Revlyst at {revlyst.url}", flush=True)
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
        driver.stop_all(helpers)
        shutil.rmtree(home, ignore_errors=True)
    sys.exit(status)


if __name__ == "__main__":
    main()
