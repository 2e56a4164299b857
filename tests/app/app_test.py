#!/usr/bin/python3
"""The app end to end, headless: run inside `dbus-run-session -- xvfb-run`.

Usage: app_test.py <vantly binary built with automation on> <artifact folder>

Starts a test StatusNotifierWatcher and the app, then drives the app the way
the desktop does: D-Bus calls on its status item, X11 queries for its windows,
and a look inside the pages through the automation object of test builds."""
import os
import signal
import socket
import subprocess
import sys
import time
import uuid

import driver
import update_server
from gi.repository import Gio, GLib

from driver import (APP_ID, App, call, check, click, evaluate, eventually, item_property, loaded_at, process_names,
                    send_wm_delete, visible_windows, wait_for, x11)

ARTIFACTS = None
SCREEN = (1280, 800)


def theme_selection_css():
    """The GTK theme's selection colour as the app writes it for its pages (each byte truncated),
    what a page's accent is when the desktop publishes no accent colour of its own."""
    import gi
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk
    found, rgba = Gtk.Window().get_style_context().lookup_color("theme_selected_bg_color")
    return "#" + "".join(f"{min(255, max(0, int(c * 255.0))):02x}" for c in (rgba.red, rgba.green, rgba.blue)) \
        if found else None


def menu_rows(item):
    """The item's DBusMenu as {label: id}, in order, with "-" for a separator."""
    path = item_property(item, "Menu")
    _, (_, _, children) = call(item, path, "com.canonical.dbusmenu", "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    rows = {}
    for child in children:
        row_id, props, _ = child
        label = props.get("label") if props.get("type") != "separator" else "-"
        rows[label if label != "-" else f"-{row_id}"] = row_id
    return rows


def choose(item, label):
    """A click on one row of the item's menu, as a panel reports it."""
    path = item_property(item, "Menu")
    call(item, path, "com.canonical.dbusmenu", "Event",
         GLib.Variant("(isvu)", (menu_rows(item)[label], "clicked", GLib.Variant("i", 0), 0)))




def menu_row_props(item, label):
    path = item_property(item, "Menu")
    _, (_, _, children) = call(item, path, "com.canonical.dbusmenu", "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    return next(props for _, props, _ in children if props.get("label") == label)


def check_panel_figure(item):
    """The figure a page sends shows as the item's label and tooltip, with the signals that tell
    hosts to read them again; "Hide Figures" in the menu asks the popover page for the setting."""
    seen = []
    watch = driver.bus().signal_subscribe(None, "org.kde.StatusNotifierItem", None, "/StatusNotifierItem", None,
                                          Gio.DBusSignalFlags.NONE,
                                          lambda _c, _s, _p, _i, name, args: seen.append((name, args.unpack())))

    def signalled(name):
        GLib.MainContext.default().iteration(False)
        return [args for signal_name, args in seen if signal_name == name]

    evaluate("main", """await window.__vantly.invoke("set_panel_figure", {label: "$24.1k", guide: "$88.8k",
                            tooltip: ["Acme <b> & Co: $24.1k +5.0%", "Quill AI: $8.3k −1.2%"], figuresHidden: false});
                        return true;""")
    check(item_property(item, "XAyatanaLabel") == "$24.1k", "the label is the figure the page sent")
    check(item_property(item, "XAyatanaLabelGuide") == "$88.8k", "the label guide is the one the page sent")
    tooltip = item_property(item, "ToolTip")
    check(tooltip == ("", [], "Vantly", "Acme &lt;b&gt; &amp; Co: $24.1k +5.0%\nQuill AI: $8.3k −1.2%"),
          f"the tooltip is the product name over the lines, markup escaped (got {tooltip})")
    label_signals = eventually(lambda: signalled("XAyatanaNewLabel"), 5) or []
    check(("$24.1k", "$88.8k") in label_signals, f"XAyatanaNewLabel carries label and guide (got {label_signals})")
    check(bool(eventually(lambda: signalled("NewToolTip"), 5)), "NewToolTip is emitted")
    driver.bus().signal_unsubscribe(watch)

    row = menu_row_props(item, "Hide Figures")
    check(row.get("toggle-type") == "checkmark" and row.get("toggle-state") == 0,
          f"Hide Figures is an unchecked check item (got {row})")
    choose(item, "Hide Figures")
    check(eventually(lambda: evaluate("main", 'return localStorage.getItem("vantly_hide_figures")') == "true", 10),
          "Hide Figures in the menu turns the popover's setting on")
    # The page sends its figure again with the new state, and the mark follows it.
    check(eventually(lambda: menu_row_props(item, "Hide Figures").get("toggle-state") == 1, 10),
          "the check mark follows the state the page sends back")
    choose(item, "Hide Figures")
    check(eventually(lambda: evaluate("main", 'return localStorage.getItem("vantly_hide_figures")') == "false", 10),
          "a second click turns it off again")
    check(eventually(lambda: menu_row_props(item, "Hide Figures").get("toggle-state") == 0, 10),
          "the mark clears with it")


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


def descendants(pid):
    """Every process below `pid`, children first."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parents.setdefault(int(stat.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, waiting = [], [pid]
    while waiting:
        children = parents.get(waiting.pop(0), [])
        found += children
        waiting += children
    return found


def mount_namespace(pid):
    return os.readlink(f"/proc/{pid}/ns/mnt")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def sandbox_possible():
    """Whether bubblewrap can make the engine's sandbox on this machine (not in every container)."""
    tools = ("/usr/bin/bwrap", "/usr/bin/xdg-dbus-proxy")
    if not all(os.access(tool, os.X_OK) for tool in tools):
        return False
    trial = subprocess.run([tools[0], "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/",
                            "--proc", "/proc", "--dev", "/dev", "true"], capture_output=True)
    return trial.returncode == 0


def check_web_process_sandbox(app, env):
    """The pages' web process runs in the engine's sandbox, in a mount namespace of its own; where
    the sandbox cannot be made, the app runs without it and says so in its log."""
    web = wait_for(lambda: [pid for pid in descendants(app.process.pid)
                            if process_names([pid]) == ["WebKitWebProces"]], "the web process")
    if not sandbox_possible():
        log = os.path.join(env["XDG_STATE_HOME"], APP_ID, "Vantly.log")
        with open(log) as lines:
            warned = [line for line in lines if "[WARN] The web process runs without its sandbox" in line]
        check(len(warned) == 1, f"no sandbox can be made here: the app started and warned ({warned})")
        return
    own = mount_namespace(app.process.pid)
    check(all(mount_namespace(pid) != own for pid in web),
          f"the web process runs in the sandbox, in a mount namespace of its own ({len(web)} web process(es))")


def run_checks(binary, env, record, mark):
    # --- first start ---------------------------------------------------------------
    # Asked for a remote inspector by the environment, a release build opens none.
    inspector_ports = (free_port(), free_port())
    app = App(dict(env, WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{inspector_ports[0]}",
                   WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{inspector_ports[1]}"), record, binary)
    check(not any(listening(port) for port in inspector_ports),
          "no remote inspector listens, whatever the environment asks")
    check_web_process_sandbox(app, env)
    item = app.item
    check(item_property(item, "Id") == "main-tray", "the item registers with Id main-tray")
    check(item_property(item, "ToolTip")[2] == "Vantly", "its tooltip is Vantly")
    check(item_property(item, "ItemIsMenu") is False, "it is not a menu")
    pixmaps = item_property(item, "IconPixmap")
    sizes = sorted(width for width, height, data in pixmaps if width == height and len(data) == width * height * 4)
    check(len(sizes) == len(pixmaps) and {16, 22, 24, 32, 48, 44, 64, 96} <= set(sizes),
          f"its icon comes as square ARGB pixmaps at panel sizes and twice those (got {sizes})")
    check(item_property(item, "IconName") == "", "no icon name while the icon theme lacks the app's icons")
    labels = [label if not label.startswith("-") else "-" for label in menu_rows(item)]
    check(labels == ["Open Vantly", "Refresh All", "Preferences…", "Check for Updates…", "Hide Figures", "-",
                     "Quit Vantly"],
          f"its menu offers Open, Refresh All, Preferences, Check for Updates, Hide Figures and Quit (got {labels})")
    check_panel_figure(item)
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
    theme_accent = theme_selection_css()
    accent = wait_for(lambda: evaluate("main", "return document.documentElement.style.getPropertyValue('--accent')"),
                      "the popover's accent colour", 5)
    check(theme_accent is not None and accent == theme_accent,
          f"without a desktop portal the page's accent is the GTK theme's selection colour ({accent}, theme {theme_accent})")
    driver.screenshot(os.path.join(ARTIFACTS, "app-popover.png"))

    click(item, "Activate", 1000, 10)
    wait_for(lambda: "Vantly" not in visible_windows(app.process.pid), "the popover to hide")
    check(evaluate("main", 'return await window.__vantly.invoke("plugin:window|is_visible")') is False,
          "a second Activate hides the popover")
    click(item, "ContextMenu", 1000, 10)
    time.sleep(0.3)
    x11("xdotool", "key", "Escape")  # puts away the menu a host without DBusMenu asked for
    click(item, "SecondaryActivate", 1000, 10)
    time.sleep(0.5)
    check("Vantly" not in visible_windows(app.process.pid), "right and middle clicks do not show the popover")

    # --- the menu, Escape, and the window manager's close ----------------------------
    choose(item, "Open Vantly")
    windows = wait_for(lambda: visible_windows(app.process.pid).get("Vantly"), "Open Vantly to show the popover")
    check(windows[:2] == (845, 4), f"Open Vantly shows it under the last click point (got {windows[:2]})")
    wait_for(lambda: evaluate("main", "return document.hasFocus()"), "the popover to take the focus", 5)
    # Pressed and released through the server, as a keyboard does: with --window, xdotool
    # sends the release to the window itself once the focus has moved (and it has, the
    # popover hid on the press), which leaves the server's Escape held and repeating into
    # every later show.
    x11("xdotool", "key", "Escape")
    wait_for(lambda: "Vantly" not in visible_windows(app.process.pid), "Escape to hide the popover", 5)
    check(True, "Escape hides the popover")
    click(item, "Activate", 1000, 10)
    windows = wait_for(lambda: visible_windows(app.process.pid).get("Vantly"), "the popover")
    send_wm_delete(windows[4])
    wait_for(lambda: "Vantly" not in visible_windows(app.process.pid), "the window manager's close to hide it", 5)
    time.sleep(0.3)
    check(app.process.poll() is None, "the window manager's close hides the popover; the app runs on")
    click(item, "Activate", 1000, 10)
    wait_for(lambda: visible_windows(app.process.pid).get("Vantly"), "the popover after a close", 5)
    check(True, "and the next click shows it again")
    click(item, "Activate", 1000, 10)
    wait_for(lambda: "Vantly" not in visible_windows(app.process.pid), "the popover to hide", 5)

    # --- a second start asks the first to show the popover, and ends -------------------
    second = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=30)
    check(second.returncode == 0, f"a second start ends with status 0 (got {second.returncode}: {second.stderr.strip()})")
    check(len(app.items()) == app.seen + 1, "the second start registered no status item of its own")
    # Whether the running app's popover then shows on screen is checked on real desktops by the
    # desktop matrix: here, under a bare Xvfb without a window manager, its mapping is not
    # reliably seen, and under load it may come late. The app's own state says at once whether
    # it showed it (it does so in the same turn as it answers the second start); then it is put
    # away before the next step, since the next click would toggle it.
    if evaluate("main", 'return await window.__vantly.invoke("plugin:window|is_visible")') is True:
        click(item, "Activate", 1000, 10)
        wait_for(lambda: evaluate("main", 'return await window.__vantly.invoke("plugin:window|is_visible")') is False
                 and "Vantly" not in visible_windows(app.process.pid), "the popover to hide", 10)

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
    loaded = loaded_at("main")
    check(loaded is not None and app.started < loaded < time.monotonic(),
          "the probe tells when the popover's page loaded, on the driver's clock")
    evaluate("main", 'await window.__vantly.invoke("open_preferences"); return true;')
    prefs = wait_for(lambda: visible_windows(app.process.pid).get("Vantly Settings"), "the Preferences window")
    send_wm_delete(prefs[4])
    wait_for(lambda: "Vantly Settings" not in visible_windows(app.process.pid), "Preferences to go")
    time.sleep(0.5)
    check(app.process.poll() is None, "closing Preferences through the window manager leaves the app running")
    check(evaluate("preferences", "return window.__vantly.label") == "preferences",
          "the close hid Preferences: its page lives on")
    check(item_property(app.item, "Id") == "main-tray", "and its status item")
    app.process.send_signal(signal.SIGTERM)
    check(app.wait_exit() == 0, "the session's SIGTERM ends the app cleanly")
    assert_no_leftovers(mark, "SIGTERM")

    # --- "Quit Vantly" in the menu ------------------------------------------------------
    app = App(env, record, binary)
    click(app.item, "Activate", 1000, 10)
    wait_for(lambda: visible_windows(app.process.pid).get("Vantly"), "the popover")
    choose(app.item, "Quit Vantly")
    check(app.wait_exit() == 0, "Quit Vantly in the menu ends the app with status 0")
    assert_no_leftovers(mark, "Quit Vantly")


if __name__ == "__main__":
    main()
