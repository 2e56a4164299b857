#!/usr/bin/python3
"""GNOME Shell 43 with the AppIndicator extension, on Xvfb with software GL.

Usage: gnome.py <vantly binary built with automation on> <artifact folder>

The shell runs as `gnome-shell --x11 --replace --sm-disable` in a session of
its own: a home set before any bus starts (its settings enable the
extension), a stand-in system bus on which its login-manager lookup fails
quietly. Real pointer clicks (XTEST, through xdotool) on the icon where the
top bar drew it. Then, with the extension off, the app started anew tells
the user that this desktop shows no tray icons."""
import json
import os
import subprocess
import time

import desktop
from desktop import App, Failed, attempt, click_at, key, park_pointer, wait_until

EXTENSION = "ubuntu-appindicators@ubuntu.com"


def gsettings(*args):
    subprocess.run(["gsettings", "set", "org.gnome.shell", *args], check=True)


def start_host(session):
    os.environ.update(XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_TYPE="x11", XDG_SESSION_DESKTOP="gnome",
                      LIBGL_ALWAYS_SOFTWARE="1", GDK_BACKEND="x11")
    session.xvfb("+extension", "GLX")
    session.buses(system=True)
    gsettings("disable-user-extensions", "false")
    gsettings("enabled-extensions", f"['{EXTENSION}']")
    gsettings("welcome-dialog-last-shown-version", "'999'")
    session.start(["gnome-shell", "--x11", "--replace", "--sm-disable"])
    wait_until(lambda: desktop.work_area() and desktop.work_area()[1] > 0, "the top bar to reserve the top of the screen",
               timeout=40)
    wait_until(lambda: desktop.name_has_owner("org.kde.StatusNotifierWatcher"),
               "the AppIndicator extension's StatusNotifierWatcher")
    # The shell starts in the overview; a user leaves it for the desktop.
    time.sleep(1.0)
    key("Escape")


def open_popover_by_click(session, app, x, y, menu_log):
    """One single click, as a user makes it: the popover, directly or through "Open Vantly"
    in the menu the extension opens. Returns how it got there, or None."""
    asked = desktop.menu_requests(session, menu_log)
    click_at(x, y)
    how = attempt(session, "the popover or the app's menu after a single click",
                  lambda: ("direct" if app.x11_popover() else
                           "menu" if desktop.menu_requests(session, menu_log) > asked else None), timeout=8)
    if how == "menu":
        time.sleep(0.5)
        if app.x11_popover():
            return "direct"
        session.screenshot("single-click-menu")
        key("Down")
        time.sleep(0.2)
        key("Return")
        if attempt(session, 'the popover after "Open Vantly" in the menu', app.x11_popover, timeout=8):
            return 'through "Open Vantly" in the menu'
        return None
    return how


def hide(app):
    key("Escape")
    try:
        wait_until(lambda: not app.x11_popover(), "the popover to hide", timeout=3)
        return True
    except Failed:
        desktop.helpers().evaluate("main", 'await window.__vantly.invoke("plugin:window|hide"); return true;')
        return False


# What the popover page sends for "Show in panel: Total MRR" after a refresh.
PANEL_FIGURE = {"label": "$24.1k", "guide": "$88.8k", "tooltip": ["Acme: $24.1k +8.2%"], "figuresHidden": False}


def top_bar_right(picture, area):
    """The right half of the top bar, where the extension puts the item: rows of pixels."""
    left = desktop.SCREEN[0] // 2 + 150  # clear of the clock in the middle, which changes by the minute
    return [picture.data[(y * picture.width + left) * 3:(y * picture.width + desktop.SCREEN[0]) * 3]
            for y in range(area[1])]


def panel_figure(session, app, area, seen):
    """The figure beside the icon: the extension draws the item's label in the top bar, and takes it
    away again when the label is emptied ("Icon only")."""
    def send(figure):
        desktop.helpers().evaluate("main", f"await window.__vantly.invoke('set_panel_figure', {json.dumps(figure)});"
                                           " return true;")

    before = top_bar_right(desktop.Picture.of_x11_screen(), area)
    send(PANEL_FIGURE)
    drawn = attempt(session, "the label in the top bar",
                    lambda: top_bar_right(desktop.Picture.of_x11_screen(), area) != before, timeout=8)
    session.check(bool(drawn), f"the panel figure {PANEL_FIGURE['label']} shows beside the icon")
    time.sleep(0.5)
    shot = session.screenshot("panel-figure")
    # The corner of the top bar the item sits in, for the README.
    subprocess.run(["convert", shot, "-crop", f"400x{area[1]}+{desktop.SCREEN[0] - 400}+0",
                    "+repage", os.path.join(session.artifacts, "gnome-panel-figure-top-bar.png")], check=False)
    send(dict(PANEL_FIGURE, label="", guide="", tooltip=[]))
    back = attempt(session, "the top bar as it was with the icon alone",
                   lambda: top_bar_right(desktop.Picture.of_x11_screen(), area) == before, timeout=8)
    session.check(bool(back), "an empty label (Icon only) leaves the icon alone again")
    seen["panel figure"] = ("drawn beside the icon" if drawn else "not drawn") + \
        ("; removed again" if back else "; not removed")


def with_extension(session, binary, seen):
    app = App(session, binary).wait_ready()
    menu_log = "dbusmenu"
    desktop.watch_bus(session, "interface='com.canonical.dbusmenu'", menu_log)
    park_pointer()
    icon = desktop.find_icon_x11(app, "the star icon on the top bar")
    session.check(True, f"the icon is on the top bar, centred at {icon[:2]}, {icon[2][0]} x {icon[2][1]} px")
    x, y = icon[:2]
    area = desktop.work_area()
    ways = []
    for round_ in range(3):
        park_pointer()
        how = open_popover_by_click(session, app, x, y, menu_log)
        ways.append(how or "nothing")
        if not how:
            session.screenshot(f"single-click-{round_ + 1}")
            break
        if round_ == 0:
            shown = app.x11_popover()
            desktop.check_placement(session, shown, icon, area, "top")
            seen["left click"] = f"popover {how} at ({shown[0]}, {shown[1]}) {shown[2]} x {shown[3]}"
            session.screenshot("popover")
        escaped = hide(app)
        if round_ == 0:
            session.check(escaped, "Escape in the popover hides it")
    session.check(all(way != "nothing" for way in ways) and len(ways) == 3,
                  f"three single clicks in a row each reach the popover ({', '.join(ways)})")
    seen["single clicks"] = ", ".join(ways)

    park_pointer()
    click_at(x, y, repeat=2)
    shown = attempt(session, "the popover after a double click", app.x11_popover, timeout=5)
    key("Escape") if not shown else None
    session.check(bool(shown), "a double click shows the popover")
    if shown:
        park_pointer()
        click_at(x, y, repeat=2)
        gone = attempt(session, "the popover to hide on a second double click", lambda: not app.x11_popover(), timeout=5)
        session.check(bool(gone), "a second double click hides it")
        seen["double click"] = "shows the popover; a second one " + ("hides it" if gone else "leaves it")
        if not gone:
            hide(app)
    else:
        seen["double click"] = "no popover"

    park_pointer()
    asked = desktop.menu_requests(session, menu_log)
    click_at(x, y, button=3)
    menu = attempt(session, "the app's menu on a right click",
                   lambda: desktop.menu_requests(session, menu_log) > asked, timeout=8)
    time.sleep(0.5)
    session.screenshot("menu")
    session.check(bool(menu), "a right click shows the app's menu")
    seen["right click"] = "the app's menu" if menu else "nothing"
    key("Escape")
    time.sleep(0.3)

    park_pointer()
    panel_figure(session, app, area, seen)

    if app.popover_visible():
        hide(app)
    seen["second start"] = desktop.second_start(session, app)
    hide(app)
    app.process.terminate()
    app.process.wait(10)


def without_extension(session, binary, seen):
    gsettings("enabled-extensions", "[]")
    wait_until(lambda: not desktop.name_has_owner("org.kde.StatusNotifierWatcher"),
               "the extension's watcher to leave once the extension is off")
    log = "notify"
    desktop.watch_bus(session, "interface='org.freedesktop.Notifications',member='Notify'", log)
    app = App(session, binary, log="vantly-no-extension").wait_ready()
    sent = attempt(session, "a desktop notification from the app without a tray",
                   lambda: "member=Notify" in session.log_text(log), timeout=10)
    text = session.log_text(log)
    session.check(bool(sent), "with the extension off the app sends a notification")
    session.check("AppIndicator" in text, "it names the AppIndicator extension to install")
    session.check("Open Vantly" in text, 'it offers "Open Vantly"')
    session.check(any("[WARN]" in line and "tray" in line.lower()
                      for line in session.log_text("vantly-no-extension").splitlines()), "and writes a Warn line")
    session.screenshot("no-extension")
    seen["extension off"] = "notification sent" if sent else "no notification"
    app.process.terminate()
    app.process.wait(10)


def story(session, binary, seen):
    start_host(session)
    session.note(f"host ready in {time.monotonic() - session.started:.1f} s")
    session.updates()
    with_extension(session, binary, seen)
    without_extension(session, binary, seen)


def main():
    desktop.run_desktop("gnome", story)


if __name__ == "__main__":
    main()
