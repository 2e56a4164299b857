#!/usr/bin/python3
"""Faults around the real app, headless: run inside `dbus-run-session -- xvfb-run`,
like app_test.py, whose helpers it uses.

Usage: faults_test.py <vantly binary built with tests/app/test-config.json> <artifact folder>

It moves itself onto a private session bus that starts nothing on demand, so
that the desktop services it leaves out stay missing. In order:
- no secret service: saving the key fails with a message and stores nothing
  in the clear; a secret service that appears later is used;
- hostile Revlyst answers (10 MB, invalid UTF-8, nested arrays, many keys, a
  connection cut mid-body, an answer slower than the request timeout): each
  card ends as a card or an error card, the others still show, the app keeps
  answering;
- no notification service: a reached goal neither crashes nor stalls the app;
- the page cannot leave the app's origin, fetch over http or open what the
  opener scope refuses."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
if os.environ.get("VANTLY_BARE_BUS") != "1":
    os.execvpe("dbus-run-session", ["dbus-run-session", f"--config-file={HERE}/bare-session-bus.conf", "--",
                                    sys.executable, os.path.abspath(__file__), *sys.argv[1:]],
               dict(os.environ, VANTLY_BARE_BUS="1"))

import base64  # noqa: E402 - the bus is chosen before the driver connects to it
import http.server  # noqa: E402
import json  # noqa: E402
import threading  # noqa: E402
import time  # noqa: E402

import driver  # noqa: E402
from driver import App, check, open_popover, open_preferences, page, visible_windows, wait_for, wait_page  # noqa: E402

BINARY = os.path.abspath(sys.argv[1])
ARTIFACTS = os.path.abspath(sys.argv[2])
API_KEY = driver.test_api_key()  # the key the fake Revlyst demands
revlyst = driver.Revlyst.named_by()
GOOD = ["quill-ai", "orbit-crm"]
# Each hostile answer, and whether it still makes a card (True) or an error card.
HOSTILE = {
    "huge": ({"generate": {"kind": "huge", "bytes": 10 * 1024 * 1024}}, True),
    "bad-utf8": ({"bodyBase64": base64.b64encode(b'{"data":{"name":"Bad \xff\xfe UTF","revenue":{"mrr":5}}}').decode(),
                  "reason": "\u00ff\u00fe", "headers": {"X-Odd": "\u00ff\u00c3("}}, True),
    "not-utf8": ({"bodyBase64": base64.b64encode(b"\xff\xfe\x00\xc3(\x80" * 1000).decode()}, False),
    "nested": ({"generate": {"kind": "nested", "depth": 100_000}}, False),
    "many-keys": ({"generate": {"kind": "keys", "count": 300_000}}, True),
    "cut": ({"generate": {"kind": "huge", "bytes": 200_000}, "cutAfterBytes": 1000}, False),
    # Longer than the page's request timeout of 30 s.
    "slow": ({"delayMs": 45_000}, False),
}
NAMES = {"huge": "Huge Startup", "bad-utf8": "Bad \ufffd\ufffd UTF", "many-keys": "Many Keys"}


def alive(app):
    return app.process.poll() is None


def answers_quickly(app, label="main", what="the app keeps running and answering"):
    """The page answers through the bridge within seconds (the probe itself gives up after 10)."""
    started = time.monotonic()
    try:
        version = page(label, 'return await window.__vantly.invoke("plugin:app|version")')
    except Exception as error:  # noqa: BLE001 - a failed evaluation is the finding
        version = repr(error)
    elapsed = time.monotonic() - started
    return check(alive(app) and bool(version) and elapsed < 8, f"{what} ({elapsed:.1f} s, {str(version)[:80]})")


def files_containing(folder, needle):
    found = []
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as handle:
                    if needle in handle.read():
                        found.append(os.path.relpath(path, folder))
            except OSError:
                pass
    return found


def cards():
    """{slug: [shown name, error text or None]} for every card of the popover."""
    return page("main", """return Object.fromEntries($$('.popover-startup-card').map((card) => [card.dataset.slug,
        [card.querySelector('.popover-startup-name')?.textContent ?? null,
         card.querySelector('.popover-status-error')?.textContent ?? null]]))""")


def save_key(app):
    open_preferences(app, "API Settings")
    wait_page("preferences", "!!$('.prefs-key-field input')", "the key field")
    page("preferences", "$$('.toast-notification').forEach((t) => t.remove());"
                        f"fill($('.prefs-key-field input'), {json.dumps(API_KEY)}); await sleep(50);"
                        "byText('button', 'Save Key').click(); return true")
    return wait_page("preferences", "$('.toast-notification')?.textContent", "a message after Save Key")


# --- desktop services missing -----------------------------------------------------------


def secret_service_missing(app, env, home):
    message = save_key(app)
    check(message != "API key saved securely" and "secret service" in message.lower(),
          f"with no secret service, Save Key says what is missing ({message!r})")
    check(page("preferences", "return $('.toast-notification').classList.contains('toast-error')"),
          "and shows it as an error")
    answers_quickly(app, "preferences")
    storage = driver.local_storage("preferences")
    check(not any(API_KEY in value for value in storage.values()), "the key is not kept in local storage instead")
    leaked = files_containing(home, API_KEY.encode())
    check(leaked == [], f"no file in the app's home holds the key ({leaked})")

    # A secret service that starts later is used without restarting the app.
    keyring = driver.start_keyring(env)
    message = save_key(app)
    check(message == "API key saved securely", f"once a secret service runs, the key is saved ({message!r})")
    check([secret for _, secret in driver.stored_keys()] == [API_KEY], "and lands there")
    return keyring


def notification_service_missing(app):
    owners = driver.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "ListActivatableNames", None, "(as)")[0]
    check("org.freedesktop.Notifications" not in owners, "no notification service can be started on this bus")
    driver.turn_notifications_on(app)
    open_popover(app)
    driver.set_goal("quill-ai", 8000)
    revlyst.set_mrr("quill-ai", 8200)
    page("main", "$('.popover-refresh').click(); return true")
    label = wait_page("main", "$('.popover-startup-card[data-slug=\"quill-ai\"] .popover-goal-label')?.textContent"
                              ".startsWith('🎯') && !$('.popover-refresh svg.animate-spin')", "the goal reached")
    check(label is True, "a goal is reached with no notification service")
    time.sleep(1)
    answers_quickly(app, what="the failed notice neither crashes nor stalls the app")


# --- hostile Revlyst answers -------------------------------------------------------------


def hostile_answers(app):
    revlyst("/__reset", {})
    for slug, (program, _) in HOSTILE.items():
        revlyst("/__control", dict(program, slug=slug))
    slugs = GOOD + list(HOSTILE)
    page("main", f"localStorage.setItem('vantly_startups', {json.dumps(json.dumps(slugs))});"
                 "await window.__vantly.invoke('plugin:event|emit', {event: 'startups-changed', payload: null});"
                 "return true")
    open_popover(app)
    started = time.monotonic()
    wait_for(lambda: len([r for r in revlyst("/__requests") if r["path"].endswith("/slow")]) > 0,
             "the request that will be slow")
    # The other answers (10 MB among them) keep the page busy for a while; after
    # that, with only the slow answer outstanding, it answers and its windows come and go.
    busy = wait_for(lambda: page("main", 'return [await window.__vantly.invoke("plugin:app|version"), '
                                         "!!$('.popover-refresh svg.animate-spin') || !!$('.popover-loading')]"),
                    "the page to answer", 40)
    print(f"     the page answered {time.monotonic() - started:.1f} s after the slow request went out", flush=True)
    check(busy[1] is True, "the page answers while a request still hangs")
    driver.activate(app.item)
    hidden = driver.eventually(lambda: "Vantly" not in visible_windows(app.process.pid), 5)
    shown_again = bool(hidden and open_popover(app))
    # The busy page hears of the lost focus late; once it has caught up (and its
    # hide timer has run), the popover shown since is still there.
    page("main", "await sleep(300); return true")
    check(shown_again and "Vantly" in visible_windows(app.process.pid),
          "the popover hides, shows and stays shown while a request hangs")
    wait_page("main", "!$('.popover-refresh svg.animate-spin') && !$('.popover-loading')",
              "the refresh to end", timeout=60)
    waited = time.monotonic() - started
    check(waited < 44, f"the slow answer is given up before the server sends it ({waited:.0f} s)")
    shown = cards()
    print(f"     cards: {json.dumps(shown, ensure_ascii=False)[:400]}", flush=True)
    for slug in GOOD:
        check(slug in shown and shown[slug][1] is None, f"{slug} still shows its figures")
    for slug, (_, makes_card) in HOSTILE.items():
        name, error = shown.get(slug, [None, None])
        if makes_card:
            check(error is None and name == NAMES[slug], f"{slug}: shown as a card named {NAMES[slug]!r} ({name!r})")
        else:
            check(error is not None, f"{slug}: an error card ({error!r})")
    answers_quickly(app, what="the app is alive and answering after every hostile answer")
    driver.screenshot(os.path.join(ARTIFACTS, "app-faults.png"))
    revlyst("/__reset", {})
    page("main", f"localStorage.setItem('vantly_startups', {json.dumps(json.dumps(GOOD))});"
                 "await window.__vantly.invoke('plugin:event|emit', {event: 'startups-changed', payload: null});"
                 "return true")
    wait_for(lambda: sorted(cards()) == sorted(GOOD) and all(e is None for _, e in cards().values()),
             "the good cards alone again", 20)


# --- leaving the app's origin -------------------------------------------------------------


class Recorder(http.server.BaseHTTPRequestHandler):
    """A plain-http loopback page that notes every request it gets."""
    seen = []

    def do_GET(self):  # noqa: N802 - the handler's required name
        Recorder.seen.append(self.path)
        body = b"<html><body><script>window.reached = true</script>elsewhere</body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_POST = do_GET

    def log_message(self, *_):
        pass


def leaving_the_origin(app, opened):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    elsewhere = f"http://127.0.0.1:{server.server_address[1]}"
    tls_elsewhere = revlyst.url + "/elsewhere"
    try:
        open_popover(app)
        before = set(visible_windows(app.process.pid))
        # The page's own attempts run from a timer well after the evaluation, so they carry
        # no user gesture: such navigations are dropped, neither loaded nor handed to the desktop.
        attempts = [
            f"location.href = {json.dumps(elsewhere + '/top')}",
            f"location.assign({json.dumps(tls_elsewhere)})",
            "location.href = 'data:text/html,<script>window.reached=1</script>'",
            "location.href = 'about:blank'",
            f"window.open({json.dumps(elsewhere + '/popup')})",
            f"""const form = document.createElement('form'); form.method = 'post';
                form.action = {json.dumps(elsewhere + '/form')}; document.body.append(form); form.submit()""",
            f"""const frame = document.createElement('iframe');
                frame.src = {json.dumps(elsewhere + '/frame')}; document.body.append(frame)""",
        ]
        page("main", "".join(f"setTimeout(() => {{ {script} }}, {1500 + 300 * i});" for i, script in enumerate(attempts))
             + "return true")
        time.sleep(1.5 + 0.3 * len(attempts) + 1.5)
        where = page("main", "return [location.href, typeof window.__vantly?.invoke, !!window.reached]")
        check(where == ["vantly://localhost/index.html", "function", False],
              f"after navigations to http, https, data:, about:blank, a pop-up, a form and a frame, the view "
              f"is still on the app's page with its bridge ({where})")
        check(Recorder.seen == [], f"no request reached the other origin ({Recorder.seen})")
        check(not [r for r in revlyst("/__requests") if r["path"] == "/elsewhere"],
              "not even an https one")
        check(set(visible_windows(app.process.pid)) == before, "no window opened")
        refused = {
            "http fetch": ("plugin:http|fetch", {"url": elsewhere + "/fetch", "method": "GET", "headers": []}),
            "file fetch": ("plugin:http|fetch", {"url": "file:///etc/passwd", "method": "GET", "headers": []}),
            "file opener": ("plugin:opener|open_url", {"url": "file:///etc/passwd"}),
            "javascript opener": ("plugin:opener|open_url", {"url": "javascript:alert(1)"}),
            "ssh opener": ("plugin:opener|open_url", {"url": "ssh://host"}),
        }
        for what, (command, args) in refused.items():
            answer = page("main", f"""try {{ await window.__vantly.invoke({json.dumps(command)}, {json.dumps(args)});
                return 'admitted'; }} catch (error) {{ return String(error); }}""")
            check(answer != "admitted" and answer, f"{what} is refused from the real page ({answer[:90]!r})")
        # Links the page follows go through the same scope.
        page("main", """for (const href of ['file:///etc/hostname', 'https://revlyst.com/from-link']) {
            const link = document.createElement('a'); link.href = href; document.body.append(link); link.click();
            link.remove(); } return true""")
        admitted = page("main", 'try { await window.__vantly.invoke("plugin:opener|open_url", '
                                '{url: "https://revlyst.com/from-opener"}); return "ok"; } catch (e) { return String(e); }')
        check(admitted == "ok", f"an https address is handed to the desktop ({admitted})")
        wait_for(lambda: len(open(opened).read().split()) >= 2, "the desktop to be handed the admitted addresses", 10)
        time.sleep(1)
        handed = sorted(open(opened).read().split())
        check(handed == ["https://revlyst.com/from-link", "https://revlyst.com/from-opener"],
              f"only the addresses the user followed or the page opened within the scope reached the desktop ({handed})")
        check(Recorder.seen == [], f"the http fetch sent nothing ({Recorder.seen})")
    finally:
        server.shutdown()


def install_opener_recorder(home, opened):
    """The desktop's default handler for every scheme and file type the test uses: a script that notes the URI."""
    script = os.path.join(home, "record-open")
    with open(script, "w") as out:
        out.write(f'#!/bin/sh\nfor uri in "$@"; do echo "$uri" >> {opened}; done\n')
    os.chmod(script, 0o755)
    applications = os.path.join(home, "data", "applications")
    os.makedirs(applications, exist_ok=True)
    types = ["x-scheme-handler/https", "x-scheme-handler/http", "x-scheme-handler/ssh", "x-scheme-handler/file",
             "x-scheme-handler/javascript", "text/plain", "application/octet-stream", "inode/directory"]
    with open(os.path.join(applications, "record-open.desktop"), "w") as out:
        out.write("[Desktop Entry]\nType=Application\nName=Record\n"
                  f"Exec={script} %u\nMimeType={';'.join(types)};\nNoDisplay=true\n")
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    with open(os.path.join(home, "config", "mimeapps.list"), "w") as out:
        out.write("[Default Applications]\n" + "".join(f"{t}=record-open.desktop\n" for t in types))


def main():
    os.makedirs(ARTIFACTS, exist_ok=True)
    home, env = driver.temporary_home("vantly-faults-", runtime=True)
    os.environ.update({k: env[k] for k in ("HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR")})  # for secret-tool
    record = os.path.join(home, "items")
    opened = os.path.join(home, "opened")
    open(record, "w").close()
    open(opened, "w").close()
    install_opener_recorder(home, opened)
    helpers = []
    app = None
    try:
        helpers.append(revlyst.start(API_KEY))
        helpers.append(driver.start_watcher(record))
        app = App(env, record, BINARY)
        for step in (lambda: helpers.append(secret_service_missing(app, env, home)),
                     lambda: hostile_answers(app),
                     lambda: notification_service_missing(app),
                     lambda: leaving_the_origin(app, opened)):
            started = time.monotonic()
            try:
                step()
            except SystemExit as stopped:  # a wait that timed out: the rest still runs
                check(False, str(stopped))
            print(f"     ({time.monotonic() - started:.1f} s)", flush=True)
            if not alive(app):
                check(False, f"the app ended with status {app.process.returncode}")
                break
    finally:
        if app and alive(app):
            try:
                check(app.quit() == 0, "quit_app ends the app after all this")
            except Exception as error:  # noqa: BLE001 - the helpers below must stop whatever happened
                check(False, f"quit_app ends the app after all this ({error!r})")
                app.kill()
        driver.stop_all(helpers)
    if driver.failures:
        print(f"{len(driver.failures)} fault check(s) failed", flush=True)
        sys.exit(1)
    print("fault checks passed", flush=True)


if __name__ == "__main__":
    main()
