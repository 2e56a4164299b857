#!/usr/bin/python3
"""A WebKitWebDriver session drives the real app, headless: run inside
`dbus-run-session -- xvfb-run`, like app_test.py, whose helpers it uses.

Usage: webdriver_test.py <vantly binary built with automation on> <artifact folder>

The driver starts the app itself with --automation; the test talks W3C
WebDriver (JSON over loopback HTTP) to it, and opens the popover through the
tray the way the desktop does."""
import json
import os
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

import driver
import update_server
from driver import App, check, evaluate, marked_processes, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
CONFIG = json.load(open(os.path.join(HERE, "test-config.json")))
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"  # the W3C key of an element reference


class WebDriverError(Exception):
    pass


class Session:
    """The few W3C WebDriver commands the story needs, over urllib."""

    def __init__(self, port, capabilities):
        self.base = f"http://127.0.0.1:{port}"
        created = self.send("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}})
        self.id = created["sessionId"]
        self.capabilities = created["capabilities"]

    def send(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=30) as answer:
                return json.load(answer)["value"]
        except urllib.error.HTTPError as error:
            raise WebDriverError(error.read().decode(errors="replace")) from None

    def command(self, method, path, body=None):
        return self.send(method, f"/session/{self.id}{path}", body)

    def handles(self):
        return self.command("GET", "/window/handles")

    def switch_to(self, handle):
        self.command("POST", "/window", {"handle": handle})

    def find(self, using, value):
        return self.command("POST", "/element", {"using": using, "value": value})[ELEMENT]

    def click(self, element):
        self.command("POST", f"/element/{element}/click", {})

    def script(self, body):
        return self.command("POST", "/execute/sync", {"script": body, "args": []})

    def delete(self):
        return self.send("DELETE", f"/session/{self.id}")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_driver(env):
    port = free_port()
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: urllib.request.urlopen(f"http://127.0.0.1:{port}/status", timeout=2).status == 200,
             "WebKitWebDriver to listen", timeout=10)
    return driver, port


def items(record):
    with open(record) as lines:
        return lines.read().split()


def main():
    binary = os.path.abspath(sys.argv[1])
    home, env = driver.temporary_home("vantly-webdriver-")
    mark = env["VANTLY_APP_TEST_MARK"]
    record = os.path.join(home, "items")
    open(record, "w").close()
    # The update endpoint the test configuration names, answering "no update".
    helpers = [update_server.start(os.path.join(home, "updates"))]
    try:
        helpers.append(driver.start_watcher(record))
        web_driver, port = start_driver(env)
        helpers.append(web_driver)
        started = time.monotonic()
        drive_both_windows(binary, port, record, mark, web_driver.pid)
        print(f"the WebDriver story took {time.monotonic() - started:.1f} s", flush=True)
        without_the_argument(binary, env, record)
    finally:
        driver.stop_all(helpers)
    if driver.failures:
        print(f"{len(driver.failures)} WebDriver check(s) failed", flush=True)
        raise SystemExit(1)
    print("webdriver test passed", flush=True)


def drive_both_windows(binary, port, record, mark, driver_pid):
    session = Session(port, {"webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}})
    check((session.capabilities["browserName"], session.capabilities["browserVersion"]) ==
          (CONFIG["productName"], CONFIG["version"]), "the session names the app and its version")
    first = session.handles()
    check(len(first) == 1, f"the session starts with one window, the popover ({first})")

    item = wait_for(lambda: items(record)[0] if items(record) else None, "the status item to register")
    driver.activate(item)
    session.switch_to(first[0])
    wait_for(lambda: session.find("xpath", "//*[text()='No startups configured.']"),
             "the popover to say that no startups are configured")
    check(session.script("return [window.__vantly.label, navigator.webdriver]") == ["main", True],
          "the first handle is the popover's page, under automation")

    session.click(session.find("css selector", '.popover-footer-btn[title="Preferences"]'))
    handles = wait_for(lambda: len(session.handles()) == 2 and session.handles(), "a second window handle")
    preferences = [handle for handle in handles if handle not in first]
    check(len(preferences) == 1, "the popover's button opened one new window")
    session.switch_to(preferences[0])
    wait_for(lambda: session.find("css selector", ".prefs-sidebar"), "the Preferences page")
    check(session.script("return window.__vantly.label") == "preferences", "the new handle is the Preferences page")

    check(session.delete() is None, "the session ends without an error")
    check(driver.eventually(lambda: not [pid for pid in marked_processes(mark) if pid != driver_pid], 10),
          "ending the session ends the app and its WebKit processes")


def without_the_argument(binary, env, record):
    """The same automation build started the ordinary way lets nothing drive it."""
    app = App(env, record, binary)
    check(evaluate("main", "return navigator.webdriver") is False,
          "without --automation the pages are not under automation")
    app.process.terminate()
    check(app.wait_exit() == 0, "and the app ends cleanly")


if __name__ == "__main__":
    main()
