#!/usr/bin/python3
"""Xfce: xfce4-panel 4.18 with its status tray plugin on a top panel, and xfwm4, on Xvfb.

Usage: xfce.py <vantly binary built with automation on> <artifact folder>

Real pointer clicks (XTEST, through xdotool) on the icon where the panel drew it."""
import os

import desktop
from desktop import wait_until

PANEL = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="dark-mode" type="bool" value="true"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
        <value type="int" value="3"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
    <property name="plugin-3" type="string" value="clock"/>
  </property>
</channel>
"""


def start_host(session):
    config = os.path.join(os.environ["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(config)
    with open(os.path.join(config, "xfce4-panel.xml"), "w") as panel:
        panel.write(PANEL)
    os.environ["XDG_CURRENT_DESKTOP"] = "XFCE"
    session.xvfb()
    session.buses()
    session.start(["xfwm4", "--compositor=off"])
    wait_until(desktop.has_wm, "xfwm4 to manage the screen")
    session.start(["xfce4-panel", "--disable-wm-check"])
    wait_until(lambda: desktop.work_area() and desktop.work_area()[1] > 0, "the panel to reserve the top of the screen")


if __name__ == "__main__":
    desktop.run_x11_desktop("xfce", start_host, "top")
