#!/usr/bin/python3
"""A desktop with no tray at all: neither a StatusNotifierWatcher nor an XEmbed tray manager.

Usage: notray.py <vantly binary built with automation on> <artifact folder>

A bare X display and a session bus that starts nothing on demand, with the
tests' notification service: the app tells the user that this desktop shows
no tray icons, and starting it again shows its popover."""
import json
import os
import sys

import desktop
from desktop import App, Failed, attempt, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))


def story(session, binary, seen):
    session.xvfb()
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = session.bus(os.path.join(HERE, "..", "app", "bare-session-bus.conf"))
    notices = os.path.join(session.root, "notices")
    open(notices, "w").close()
    server = session.start([sys.executable, os.path.join(HERE, "..", "app", "notification_server.py"), notices],
                           log="notifications", stdout=desktop.subprocess.PIPE, text=True)
    if server.stdout.readline().strip() != "notifications ready":
        raise Failed("the notification service did not start")
    session.updates()
    app = App(session, binary)
    wait_until(lambda: app.process.poll() is None and desktop.helpers().evaluate(
        "main", "return document.readyState === 'complete'"), "the app to start")

    def notices_sent():
        with open(notices) as lines:
            return [json.loads(line) for line in lines if line.strip()]

    sent = attempt(session, "a desktop notification from the app", notices_sent, timeout=10)
    if sent:
        notice = sent[0]
        session.note(f"notification: {notice}")
        session.check(len(sent) == 1, f"exactly one notification is sent ({len(sent)})")
        session.check("tray" in (notice["summary"] + notice["body"]).lower(), "it says the desktop shows no tray icons")
        session.check("Open Vantly" in notice.get("actions", []), 'it offers the action "Open Vantly"')
        seen["start"] = f"notification \"{notice['summary']}\""
    else:
        seen["start"] = "no notification"
    log = session.log_text("vantly")
    session.check(any("[WARN]" in line and "tray" in line.lower() for line in log.splitlines()),
                  "the app writes a Warn line about the missing tray")
    session.check(app.process.poll() is None, "the app keeps running")
    seen["second start"] = desktop.second_start(session, app)
    session.screenshot("second-start")
    app.process.terminate()
    session.check(app.process.wait(10) == 0, "SIGTERM ends the app with status 0")


def main():
    desktop.run_desktop("notray", story)


if __name__ == "__main__":
    main()
