#!/usr/bin/python3
"""LXQt: lxqt-panel (its default bottom panel, with the status notifier plugin) and openbox, on Xvfb.

Usage: lxqt.py <vantly binary built with automation on> <artifact folder>

Real pointer clicks (XTEST, through xdotool) on the icon where the panel drew it."""
import os

import desktop
from desktop import wait_until


def start_host(session):
    # The panel's default configuration lives under /usr/share: without it the panel comes up empty.
    os.environ.update(XDG_CONFIG_DIRS="/etc/xdg:/usr/share", XDG_CURRENT_DESKTOP="LXQt")
    session.xvfb()
    session.buses()
    session.start(["openbox"])
    wait_until(desktop.has_wm, "openbox to manage the screen")
    session.start(["lxqt-panel"])
    wait_until(lambda: desktop.work_area() and sum(desktop.work_area()[1::2]) < desktop.SCREEN[1],
               "the panel to reserve the bottom of the screen")


if __name__ == "__main__":
    desktop.run_x11_desktop("lxqt", start_host, "bottom")
