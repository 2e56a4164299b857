#!/usr/bin/python3
"""KDE Plasma 5.27: kwin_x11 and plasmashell (its default bottom panel with the system tray), on Xvfb.

Usage: kde.py <vantly binary built with automation on> <artifact folder>

The display comes before the session bus: the shortcut service that the bus
starts needs it, or Alt+F4 stays unbound. Real pointer clicks (XTEST, through
xdotool) on the icon where the panel drew it."""
import os

import desktop
from desktop import wait_until


def start_host(session):
    os.environ.update(XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true", KDE_SESSION_VERSION="5",
                      XDG_SESSION_TYPE="x11", QT_QPA_PLATFORM="xcb")
    session.xvfb()
    session.buses(system=True)
    session.start(["kwin_x11", "--replace"])
    wait_until(desktop.has_wm, "kwin to manage the screen")
    session.start(["plasmashell", "--no-respawn"])
    wait_until(lambda: desktop.work_area() and sum(desktop.work_area()[1::2]) < desktop.SCREEN[1],
               "the panel to reserve the bottom of the screen", timeout=40)


if __name__ == "__main__":
    desktop.run_x11_desktop("kde", start_host, "bottom")
