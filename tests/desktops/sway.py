#!/usr/bin/python3
"""sway with waybar's tray, headless (WLR_BACKENDS=headless), one 1280 x 800 output.

Usage: sway.py <vantly binary built with automation on> <artifact folder>

sway refuses to run as root, so the whole run (this driver, its buses,
sway, waybar and the app) goes into a user namespace in which the caller is
the ordinary user 1000; the session bus must see every one of its clients as
that same user. A headless output has no input devices; clicks are real
pointer events all the same, from a virtual pointer: wayvnc makes one
(wlr-virtual-pointer) and this driver speaks just enough of the VNC
protocol to move it and press its buttons. The popover's place is read from
the screen."""
import json
import os
import socket
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

if os.getuid() == 0 and __name__ == "__main__":
    os.execvp("unshare", ["unshare", "--user", "--map-user=1000", "--map-group=1000",
                          sys.executable, os.path.abspath(__file__), *sys.argv[1:]])

import desktop  # noqa: E402  (after the move into the namespace: it reads the environment)
from desktop import App, Failed, Picture, attempt, wait_until  # noqa: E402

BAR_HEIGHT = 26
WAYBAR = {"layer": "top", "position": "top", "height": BAR_HEIGHT, "modules-left": ["sway/workspaces"],
          "modules-right": ["tray", "clock"], "tray": {"icon-size": 18, "spacing": 8}, "clock": {"format": "{:%H:%M}"}}


def swaymsg(*args):
    return subprocess.run(["swaymsg", *args], capture_output=True, text=True)


def screen():
    return Picture.from_ppm(subprocess.run(["grim", "-t", "ppm", "-"], capture_output=True, check=True).stdout)


def screenshot(session, label):
    path = os.path.join(session.artifacts, f"sway-{label}.png")
    subprocess.run(["grim", path], capture_output=True)


def usable_area():
    """The workspace's rectangle: the output less waybar's exclusive zone."""
    tree = json.loads(swaymsg("-t", "get_workspaces", "-r").stdout)
    rect = tree[0]["rect"]
    return rect["x"], rect["y"], rect["width"], rect["height"]


def changed_box(before, after, top):
    """The bounding box of what differs between two screens below y `top`: a window that appeared."""
    xs, ys = [], []
    for y in range(top, after.height, 2):
        row = y * after.width * 3
        for x in range(0, after.width, 2):
            i = row + x * 3
            if before.data[i:i + 3] != after.data[i:i + 3]:
                xs.append(x)
                ys.append(y)
    if len(xs) < 100:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 2, max(ys) - min(ys) + 2


def start_host(session):
    config = os.path.join(session.root, "sway.conf")
    waybar = os.path.join(session.root, "waybar.json")
    with open(waybar, "w") as out:
        json.dump(WAYBAR, out)
    with open(config, "w") as out:
        out.write(f"output HEADLESS-1 mode {desktop.SCREEN[0]}x{desktop.SCREEN[1]} position 0 0 bg #305070 solid_color\n"
                  "default_border none\nfocus_follows_mouse no\n"
                  f"exec waybar -c {waybar}\n")
    os.environ.pop("DISPLAY", None)
    os.environ.update(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman",
                      XDG_CURRENT_DESKTOP="sway", XDG_SESSION_TYPE="wayland")
    session.buses()
    session.start(["sway", "-c", config], log="sway")
    run = os.environ["XDG_RUNTIME_DIR"]
    socket = wait_until(lambda: [name for name in os.listdir(run) if name.startswith("sway-ipc.")], "sway's IPC socket")
    os.environ["SWAYSOCK"] = os.path.join(run, socket[0])
    wayland = wait_until(lambda: [name for name in os.listdir(run) if name.startswith("wayland-") and
                                  not name.endswith(".lock")], "sway's Wayland socket")
    os.environ["WAYLAND_DISPLAY"] = wayland[0]
    wait_until(lambda: usable_area()[1] >= BAR_HEIGHT, "waybar to take the top of the output")
    wait_until(lambda: desktop.name_has_owner("org.kde.StatusNotifierWatcher"), "waybar's StatusNotifierWatcher")


class VncPointer:
    """A pointer on the output through wayvnc: RFB 3.8, no authentication (loopback only),
    then PointerEvent messages. wayvnc turns them into a virtual pointer device of the seat."""

    def __init__(self, session):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        session.start(["wayvnc", "127.0.0.1", str(port)], log="wayvnc")
        self.connection = wait_until(lambda: socket.create_connection(("127.0.0.1", port), timeout=5),
                                     "wayvnc to listen")
        version = self.receive(12)
        if not version.startswith(b"RFB "):
            raise Failed(f"wayvnc answered {version!r}")
        self.connection.sendall(b"RFB 003.008\n")
        offered = self.receive(self.receive(1)[0])
        if 1 not in offered:
            raise Failed(f"wayvnc offers no unauthenticated access on loopback ({list(offered)})")
        self.connection.sendall(b"\x01")
        if self.receive(4) != b"\0\0\0\0":
            raise Failed("wayvnc refused the connection")
        self.connection.sendall(b"\x01")  # shared
        header = self.receive(24)
        self.receive(struct.unpack(">I", header[20:24])[0])  # the desktop's name
        self.x = self.y = 0

    def receive(self, count):
        data = b""
        while len(data) < count:
            chunk = self.connection.recv(count - len(data))
            if not chunk:
                raise Failed("wayvnc closed the connection")
            data += chunk
        return data

    def event(self, buttons, x, y):
        self.connection.sendall(struct.pack(">BBHH", 5, buttons, x, y))

    def click(self, x, y, button=1, repeat=1):
        mask = {1: 1, 2: 2, 3: 4}[button]
        self.event(0, x, y)
        time.sleep(0.1)
        for _ in range(repeat):
            self.event(mask, x, y)
            time.sleep(0.05)
            self.event(0, x, y)
            time.sleep(0.08)

    def key(self, keysym):
        for down in (1, 0):
            self.connection.sendall(struct.pack(">BBxxI", 4, down, keysym))
            time.sleep(0.05)

    def park(self):
        self.event(0, desktop.SCREEN[0] // 2, desktop.SCREEN[1] // 2)


def story(session, binary, seen):
    start_host(session)
    session.note(f"host ready in {time.monotonic() - session.started:.1f} s")
    session.updates()
    app = App(session, binary).wait_ready()
    area = usable_area()
    mask = app.icon_mask()
    icon = wait_until(lambda: desktop.find_shape(screen(), (0, 0, desktop.SCREEN[0], area[1]), mask),
                      "the star icon in waybar's tray", interval=0.5)
    session.check(True, f"the icon is in waybar's tray, centred at {icon[:2]}, {icon[2][0]} x {icon[2][1]} px")
    x, y = icon[:2]
    desktop.watch_bus(session, "interface='org.kde.StatusNotifierItem'", "item-calls")
    pointer = VncPointer(session)
    pointer.park()
    time.sleep(0.3)
    before = screen()
    pointer.click(x, y)
    shown = attempt(session, "the popover after a left click on the icon", app.popover_visible)
    seen["left click"] = "shows the popover" if shown else "nothing"
    if shown:
        # The pointer leaves the icon, and its tooltip with it.
        pointer.park()
        time.sleep(1.0)
        after = screen()
        screenshot(session, "popover")
        box = changed_box(before, after, area[1])
        windows = [node for node in floating(swaymsg("-t", "get_tree", "-r").stdout) if node.get("name") == "Vantly"]
        text = session.log_text("item-calls")
        calls = [" ".join(part.split()[:1] + part.split("\n", 1)[1].split()[:4]) for part in text.split("member=")[1:]
                 if part.startswith("Activate") and "\n" in part]
        session.note("waybar called: " + " | ".join(calls))
        session.note(f"the screen changed in {box}; sway's tree has the popover " +
                     (f"as a window at {windows[0]['rect']}" if windows else "not as a window (a layer surface)"))
        if windows:
            rect = windows[0]["rect"]
            box = (rect["x"], rect["y"], rect["width"], rect["height"])
        if session.check(box is not None, "the popover is drawn on the output"):
            bx, by, bw, bh = box
            point = activate_point(text)
            wanted = layer_shell_left(point, 310, (0, 0, desktop.SCREEN[0], desktop.SCREEN[1]))
            session.check(area[1] <= by <= area[1] + 12,
                          f"the popover's top edge ({by}) lies just under waybar's edge ({area[1]})")
            session.check(abs(bx - wanted) <= 20,
                          f"the popover's left edge ({bx}) is within 20 px of the placement rule's {wanted} "
                          f"for Activate{point}")
            session.check(bx <= x < bx + bw, f"the icon (x {x}) lies under the popover's span {bx}..{bx + bw}")
            seen["left click"] += f": popover drawn at ({bx}, {by}) {bw} x {bh}"
        pointer.click(x, y)
        hidden = attempt(session, "the popover to hide on a second click", lambda: not app.popover_visible(), 5)
        session.check(bool(hidden), "a second click hides it")
        seen["second click"] = "hides" if hidden else "left it shown"
    menu_log = "dbusmenu"
    desktop.watch_bus(session, "interface='com.canonical.dbusmenu'", menu_log)
    pointer.park()
    pointer.click(x, y, button=3)
    menu = attempt(session, "waybar to ask the app for its menu on a right click",
                   lambda: desktop.menu_requests(session, menu_log) > 0, timeout=8)
    time.sleep(0.5)
    screenshot(session, "menu")
    session.check(bool(menu), "a right click opens the app's menu")
    seen["right click"] = "the app's menu" if menu else "nothing"
    pointer.key(0xff1b)  # Escape
    pointer.park()
    seen["second start"] = desktop.second_start(session, app, x11=False)
    screenshot(session, "second-start")
    app.process.terminate()
    app.process.wait(10)


def main():
    desktop.run_desktop("sway", story, screenshot)


PANEL_STRIP = 64  # the app's panel_strip_depth: a panel's depth and an icon's size, at most


def activate_point(log_text):
    """The (x, y) of the first Activate call in a dbus-monitor log, or None."""
    for part in log_text.split("member=")[1:]:
        if part.startswith("Activate"):
            numbers = [int(line.split()[1]) for line in part.split("\n")[1:] if line.strip().startswith("int32")]
            if len(numbers) >= 2:
                return tuple(numbers[:2])
    return None


def layer_shell_left(point, width, output):
    """Where the app's layer-shell rule puts the popover's left edge. A Wayland host's
    click point is trusted only on a panel strip at the top or bottom of the output and
    outside the icon-sized square at its top-left corner (waybar passes the pointer's
    place inside the icon); otherwise the popover goes to the top-right corner, 4 px in."""
    corner = output[0] + output[2] - width - 4
    if point is None:
        return corner
    x, y = point[0] - output[0], point[1] - output[1]
    inside = 0 <= x <= output[2] and 0 <= y <= output[3]
    on_strip = y < PANEL_STRIP or y >= output[3] - PANEL_STRIP
    in_corner = x < PANEL_STRIP and y < PANEL_STRIP
    if inside and on_strip and not in_corner:
        return desktop.expected_left(point[0], width, output)
    return corner


def floating(tree_text):
    found = []

    def walk(node):
        found.extend(n for n in node.get("floating_nodes", []))
        for child in node.get("nodes", []):
            walk(child)
    walk(json.loads(tree_text))
    return found


if __name__ == "__main__":
    main()
