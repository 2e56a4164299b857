#!/usr/bin/python3
"""The app end to end, headless: run inside `dbus-run-session -- xvfb-run`.

Usage: app_test.py <vantly binary built with automation on> <artifact folder>

Starts a test StatusNotifierWatcher and the app, then drives the app the way
the desktop does: D-Bus calls on its status item, X11 queries for its windows,
and a look inside the pages through the automation object of test builds."""
import os
import signal
import sys
import time
import uuid

import driver
import update_server
from driver import (App, check, click, evaluate, item_property, send_wm_delete, visible_windows, wait_for,
                    x11)

ARTIFACTS = None


def assert_no_leftovers(mark, how):
    check(driver.eventually(lambda: not driver.marked_processes(mark), timeout=10),
          f"no web or network process is left after {how}")


def main():
    global ARTIFACTS
    binary, ARTIFACTS = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(ARTIFACTS, exist_ok=True)
    home, env = driver.temporary_home("vantly-app-test-")
    mark = env["VANTLY_APP_TEST_MARK"]
    record = os.path.join(home, "items")
    open(record, "w").close()
    # The update endpoint the test configuration names, answering "no update".
    helpers = [update_server.start(os.path.join(home, "updates"))]
    try:
        helpers.append(driver.start_watcher(record))
        run_checks(binary, env, record, mark)
    finally:
        driver.stop_all(helpers)
    if driver.failures:
        print(f"{len(driver.failures)} app check(s) failed", flush=True)
        sys.exit(1)
    print("app test passed", flush=True)


def run_checks(binary, env, record, mark):
    # --- first start ---------------------------------------------------------------
    app = App(env, record, binary)
    item = app.item
    check(item_property(item, "Id") == "main-tray", "the item registers with Id main-tray")
    check(item_property(item, "ToolTip")[2] == "Vantly", "its tooltip is Vantly")
    check(item_property(item, "ItemIsMenu") is False, "it is not a menu")
    pixmaps = item_property(item, "IconPixmap")
    check(len(pixmaps) == 1 and pixmaps[0][:2] == (32, 32) and len(pixmaps[0][2]) == 32 * 32 * 4,
          "its icon is one 32 x 32 ARGB pixmap")
    check(visible_windows(app.process.pid) == {}, "nothing but the item is on screen at start")

    click(item, "Activate", 1000, 10)
    windows = wait_for(lambda: visible_windows(app.process.pid).get("Vantly"), "the popover to show")
    # The item is at x 1000 on a screen without panels: centred under it, 4 below the top edge.
    check(windows[:4] == (845, 4, 310, 580), f"Activate shows the 310 x 580 popover at 845,4 (got {windows[:4]})")
    state = x11("xprop", "-id", windows[4], "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE")
    check("_NET_WM_STATE_SKIP_TASKBAR" in state and "_NET_WM_STATE_SKIP_PAGER" in state,
          "the popover asks for no taskbar or pager entry")
    check("_NET_WM_STATE_ABOVE" in state, "the popover stays on top")
    page = evaluate("main", """
        return {href: location.href, label: window.__vantly.label,
                version: await window.__vantly.invoke("plugin:app|version"),
                visible: await window.__vantly.invoke("plugin:window|is_visible"),
                rendered: document.getElementById("root").childElementCount > 0,
                styled: [...document.styleSheets].some((sheet) => sheet.cssRules.length > 0)};""")
    check(page["href"] == "vantly://localhost/index.html", f"the popover page came from the embedded assets ({page['href']})")
    check(page["label"] == "main", "the popover page knows its label")
    check(page["rendered"] and page["styled"], "the page rendered with its style sheet")
    check(bool(page["version"]) and page["visible"] is True, "the bridge answers the page")
    driver.screenshot(os.path.join(ARTIFACTS, "app-popover.png"))

    click(item, "Activate", 1000, 10)
    wait_for(lambda: "Vantly" not in visible_windows(app.process.pid), "the popover to hide")
    check(evaluate("main", 'return await window.__vantly.invoke("plugin:window|is_visible")') is False,
          "a second Activate hides the popover")
    click(item, "ContextMenu", 1000, 10)
    click(item, "SecondaryActivate", 1000, 10)
    time.sleep(0.5)
    check("Vantly" not in visible_windows(app.process.pid), "right and middle clicks do nothing")

    click(item, "Activate", 1275, 10)
    windows = wait_for(lambda: visible_windows(app.process.pid).get("Vantly"), "the popover to show again")
    check(windows[:2] == (970, 4), f"near the right edge the popover is kept on screen (got {windows[:2]})")

    # --- two windows, one local storage ---------------------------------------------
    stamp = uuid.uuid4().hex
    evaluate("main", f'localStorage.setItem("vantly_app_test", "{stamp}"); '
                     'await window.__vantly.invoke("open_preferences"); return true;')
    prefs = wait_for(lambda: visible_windows(app.process.pid).get("Vantly Settings"), "the Preferences window")
    check(prefs[2:4] == (820, 750), f"Preferences opens at 820 x 750 (got {prefs[2:4]})")
    # Mapped is not loaded: until its page has loaded, the window shows an empty document.
    wait_for(lambda: evaluate("preferences", "return document.readyState === 'complete' && !!window.__vantly"),
             "the Preferences page to load")
    check(evaluate("preferences", "return window.__vantly.label") == "preferences", "its page knows its label")
    check(evaluate("preferences", 'return localStorage.getItem("vantly_app_test")') == stamp,
          "local storage written in the popover is read in Preferences")
    check(driver.eventually(lambda: "Vantly" not in visible_windows(app.process.pid), 5),
          "the popover hides itself when it loses the focus")
    evaluate("preferences", 'await window.__vantly.invoke("open_preferences"); return true;')
    time.sleep(0.3)
    shown = x11("xdotool", "search", "--onlyvisible", "--pid", str(app.process.pid), "--name", "^Vantly Settings$")
    check(len(shown.split()) == 1, "a second open_preferences creates no second window")

    # --- quitting through the bridge ---------------------------------------------------
    check(app.quit() == 0, "quit_app ends the app with status 0")
    assert_no_leftovers(mark, "quit_app")

    # --- restart: local storage survives; the window manager closes windows ---------
    app = App(env, record, binary)
    check(evaluate("main", 'return localStorage.getItem("vantly_app_test")') == stamp,
          "local storage survives a restart")
    evaluate("main", 'await window.__vantly.invoke("open_preferences"); return true;')
    prefs = wait_for(lambda: visible_windows(app.process.pid).get("Vantly Settings"), "the Preferences window")
    send_wm_delete(prefs[4])
    wait_for(lambda: "Vantly Settings" not in visible_windows(app.process.pid), "Preferences to close")
    time.sleep(0.5)
    check(app.process.poll() is None, "closing Preferences through the window manager leaves the app running")
    check(item_property(app.item, "Id") == "main-tray", "and its status item")
    app.process.send_signal(signal.SIGTERM)
    check(app.wait_exit() == 0, "the session's SIGTERM ends the app cleanly")
    assert_no_leftovers(mark, "SIGTERM")

    # --- the window manager closes the last window ------------------------------------
    app = App(env, record, binary)
    click(app.item, "Activate", 1000, 10)
    popover = wait_for(lambda: visible_windows(app.process.pid).get("Vantly"), "the popover")
    send_wm_delete(popover[4])
    check(app.wait_exit() == 0, "closing the last window through the window manager ends the app")
    assert_no_leftovers(mark, "the window manager closed the last window")


if __name__ == "__main__":
    main()
