#!/usr/bin/python3
"""User stories against the real app, headless: run inside
`dbus-run-session -- xvfb-run`, like app_test.py, whose helpers it uses.

Usage: stories_test.py <vantly binary built with tests/app/test-config.json> <artifact folder>

Around the app: the loopback fake Revlyst and update server on the ports the
test configuration names (HTTPS, with the CA scripts/test made), gnome-keyring
as the secret service, a test StatusNotifierWatcher and a test notification
service. The app runs from a copy in an install folder of its own, which the
update story replaces. The stories run in order in one home, each building on
the one before, and each prints ok or FAIL with its run time. All the while a
thread samples every process's argument list for the API key; afterwards the
home, the exported files and the app's output are searched for it too."""
import csv
import ctypes
import filecmp
import json
import os
import platform
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import driver
import secret_watch
import update_server
from driver import App, activate, local_storage, open_popover, page, visible_windows, wait_for, wait_page, x11

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = driver.ROOT
BINARY = os.path.abspath(sys.argv[1])
ARTIFACTS = os.path.abspath(sys.argv[2])
CONFIG = driver.build_config()
revlyst = driver.Revlyst.named_by()
API_KEY = driver.test_api_key()
# Where the key must never be: its random part alone is enough to be found.
SECRETS = [API_KEY[len("rvl_e2e_"):]]
# The update test's pieces, made by scripts/test beside the app it built: the
# newer build, its version and the throwaway signing key the app trusts.
BUILD = os.path.dirname(BINARY)
NEXT_BINARY = os.path.join(BUILD, "vantly-next")
NEXT_VERSION_FILE = os.path.join(BUILD, "vantly-next.version")
UPDATE_KEY = os.path.join(BUILD, "update-key", "minisign.key")
SLUGS = ["orbit-crm", "quill-ai", "tiny-metrics"]
# Moves the app's clock on a day at a time for the history story.
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
# Growth order of the fixtures: Quill AI 28%, Tiny Metrics 1%, Orbit CRM -3%.
GROWTH_ORDER = ["quill-ai", "tiny-metrics", "orbit-crm"]


class StoryFailed(Exception):
    pass


class StorySkipped(Exception):
    pass


def require_backend():
    """Goals live in the backend; a build whose shell has no backend commands skips the goal checks."""
    answer = page("main", 'try { await window.__vantly.invoke("get_identity"); return ""; }'
                          " catch (error) { return String(error); }")
    if "not found" in answer:
        raise StorySkipped(f"this build has no backend commands yet ({answer})")


# Faults of the app that a story finds and that are not fixed yet: the story
# still runs and reports XFAIL; once it passes, XPASS fails the run so that the
# entry is removed.
KNOWN_FAULTS = {}


def require_key_store():
    """The stories need the key store commands; a build without them skips them, saying why."""
    answer = page("main", 'try { await window.__vantly.invoke("load_secure_api_key", {scope: null}); return ""; }'
                          " catch (error) { return String(error); }")
    if "not found" in answer:
        raise StorySkipped(f"this build has no key store commands yet ({answer})")


def screenshot(name):
    driver.screenshot(os.path.join(ARTIFACTS, name))


def expect(condition, what):
    if not condition:
        raise StoryFailed(what)


def secret_items():
    """Every item the secret service holds for the app: [(account, label, secret)]."""
    found = subprocess.run(["secret-tool", "search", "--all", "--unlock", "service", CONFIG["identifier"]],
                           capture_output=True, text=True)
    # secret-tool writes the label and secret of each item to standard output, its attributes to standard error.
    def values(text, name):
        return [line.split("=", 1)[1].strip() for line in text.splitlines() if line.startswith(name + " =")]
    return list(zip(values(found.stderr, "attribute.account"), values(found.stdout, "label"),
                    values(found.stdout, "secret")))


def stored_keys():
    """The API keys the secret service holds for the app: [(account, secret)]. Beside them it
    keeps the account identity, so that the key is found again after a reset."""
    return [(account, secret) for account, _, secret in secret_items() if account.startswith("revlyst_api_key")]


def card_names():
    return page("main", "return $$('.popover-startup-name').map((e) => e.textContent)")


def refresh_all():
    """Clicks Refresh all and waits until a new round of requests has come in and the cards settled."""
    before = len(revlyst("/__requests"))
    page("main", "$('.popover-refresh').click(); return true")
    wait_for(lambda: len(revlyst("/__requests")) >= before + len(SLUGS), "a request for every startup")
    wait_page("main", "!$('.popover-loading') && !$('.popover-refresh svg.animate-spin')", "the refresh to end")
    time.sleep(0.3)


def answer_save_dialog(app, path, before):
    """Answers the app's file chooser as a user would: types the path into it and presses Enter."""
    dialog = wait_for(lambda: [w for title, w in visible_windows(app.process.pid).items() if title not in before],
                      "the save dialog", 10)[0]
    wid = dialog[4]
    x11("xdotool", "windowfocus", "--sync", wid)
    time.sleep(0.3)
    x11("xdotool", "key", "--clearmodifiers", "ctrl+a")
    x11("xdotool", "type", "--delay", "5", path)
    x11("xdotool", "key", "Return")


def png_size(path):
    with open(path, "rb") as image:
        head = image.read(24)
    expect(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is a PNG")
    return struct.unpack(">II", head[16:24])


class Stories:
    def __init__(self, env, record, notices, installed, updates, output):
        self.env = env
        self.record = record
        self.notices = notices
        self.installed = installed  # the app's executable in its install folder
        self.updates = updates  # the update server's folder
        self.output = output  # the app's standard output and error
        self.exported = []  # files the app wrote for the user
        self.app = None
        self.failed = []
        self.skipped = None
        self.counts = {"ok": 0, "skipped": 0, "known faults": 0}

    def start(self):
        self.app = App(self.env, self.record, binary=self.installed, output=self.output.fd)
        return self.app

    def stop(self):
        if self.app and self.app.process.poll() is None:
            self.app.quit()

    def run(self, story):
        name = story.__name__
        started = time.monotonic()
        if self.skipped:
            print(f"SKIP {name}: {self.skipped}", flush=True)
            self.counts["skipped"] += 1
            return
        try:
            story(self)
            print(f"ok   {name} ({time.monotonic() - started:.1f} s)", flush=True)
            self.counts["ok"] += 1
            if name in KNOWN_FAULTS:
                print(f"XPASS {name}: remove it from KNOWN_FAULTS", flush=True)
                self.failed.append(name)
        except StorySkipped as reason:
            print(f"SKIP {name}: {reason}", flush=True)
            self.counts["skipped"] += 1
            if story is STORIES[0]:
                # Every later story builds on the first: with it skipped nothing was tested,
                # and a run that tested nothing must not pass.
                self.skipped = str(reason)
                self.failed.append(f"{name} (skipped, and with it every story)")
        except (StoryFailed, SystemExit, Exception) as failure:  # noqa: BLE001 - a story reports every failure
            elapsed = f"{time.monotonic() - started:.1f} s"
            if name in KNOWN_FAULTS:
                print(f"XFAIL {name} ({elapsed}): {failure} (known: {KNOWN_FAULTS[name]})", flush=True)
                self.counts["known faults"] += 1
            else:
                print(f"FAIL {name} ({elapsed}): {failure}", flush=True)
                self.failed.append(name)


# --- the stories ---------------------------------------------------------------------


def first_start_with_no_key(s):
    app = s.start()
    require_key_store()
    open_popover(app)
    wait_page("main", "document.body.textContent.includes('No startups configured.')", "the empty popover")
    screenshot("app-first-start.png")
    page("main", "$('.popover-footer-btn[title=\"Preferences\"]').click(); return true")
    wait_for(lambda: visible_windows(app.process.pid).get("Vantly Settings"), "Preferences from the popover's button")

    wait_page("preferences", "!!$('.prefs-sidebar')", "the Preferences page")
    page("preferences", "byText('.prefs-section-btn', 'API Settings').click(); return true")
    wait_page("preferences", "$('.prefs-key-field input')?.placeholder === 'rvl_your_api_key'", "the key field")
    page("preferences", f"fill($('.prefs-key-field input'), {json.dumps(API_KEY)}); await sleep(50);"
                        "byText('button', 'Save Key').click(); return true")
    wait_page("preferences", "document.body.textContent.includes('API key saved securely')", "the key saved")
    for slug in SLUGS:
        page("preferences", f"const input = $('.prefs-add-row input'); fill(input, {json.dumps(slug)}); await sleep(50);"
                            "press(input, 'Enter'); return true")
        wait_page("preferences", f"$$('.prefs-startup-row').length === {SLUGS.index(slug) + 1}", f"{slug} added")
    wait_page("preferences", "$$('.prefs-status-line').every((e) => e.textContent === 'Connected')",
              "every startup connected")
    screenshot("app-preferences.png")

    keys = stored_keys()
    expect([secret for _, secret in keys] == [API_KEY], f"the key is in the secret store once (found {len(keys)})")
    identity_key = page("main", 'return (await window.__vantly.invoke("get_identity")).identityKey')
    shown = [f"{account} {label}" for account, label, _ in secret_items()]
    expect(len(shown) == 2 and not any(identity_key in text for text in shown),
           f"no item's account or label shows the identity key ({shown})")
    storage = local_storage("preferences")
    expect(not any(API_KEY in value for value in storage.values()), "the key is not in local storage")
    expect(json.loads(storage.get("vantly_startups", "[]")) == SLUGS, "the startup list is kept in order")
    seen = {entry["authorization"] for entry in revlyst("/__requests")}
    expect(seen == {f"Bearer {API_KEY}"}, f"every request carried the saved key ({seen})")

    open_popover(app)
    wait_for(lambda: card_names() == ["Quill AI", "Tiny Metrics", "Orbit CRM"], "the popover's cards", 20)
    screenshot("app-popover-cards.png")


def ordering_errors_and_refresh_all(s):
    open_popover(s.app)
    revlyst("/__reset", {})
    revlyst("/__control", {"slug": "orbit-crm", "drop": True})
    revlyst("/__control", {"slug": "tiny-metrics", "status": 429})
    refresh_all()
    errors = page("main", "return $$('.popover-startup-card').filter((c) => c.querySelector('.popover-status-error'))"
                          ".map((c) => [c.dataset.slug, c.querySelector('.popover-status-error').textContent])")
    expect(sorted(errors) == [["orbit-crm", "Connection error"], ["tiny-metrics", "Connection error"]],
           f"a dropped connection and a 429 show error cards ({errors})")
    expect(card_names()[0] == "Quill AI", "the startup that answered stays first")
    screenshot("app-popover-errors.png")
    revlyst("/__reset", {})
    refresh_all()
    expect(card_names() == ["Quill AI", "Tiny Metrics", "Orbit CRM"], f"refresh all recovers every card ({card_names()})")
    paths = sorted(entry["path"] for entry in revlyst("/__requests"))
    expect(paths == sorted(f"/api/v1/startups/{slug}" for slug in SLUGS), f"one request per startup ({paths})")


def goal_reached_notification(s):
    app = s.app
    require_backend()
    driver.turn_notifications_on(app)
    open_popover(app)
    # A goal just above today's figure, reached when the server reports more.
    driver.set_goal("quill-ai", 8000)
    body = json.load(open(os.path.join(ROOT, "tests/fixtures/fake-revlyst/startups/quill-ai.json")))
    body["data"]["revenue"]["mrr"] = 8200
    # A name from the network with markup in it reaches the notification
    # service escaped, so that it shows as written.
    body["data"]["name"] = "Quill AI <b>&</b>"
    revlyst("/__control", {"slug": "quill-ai", "body": body})
    refresh_all()
    notice = wait_for(lambda: driver.notices(s.notices), "a desktop notification", 10)
    expect(len(notice) == 1, f"one notification ({notice})")
    expect("Quill AI &lt;b&gt;&amp;&lt;/b&gt;" in notice[0]["summary"] + notice[0]["body"],
           f"it names the startup, markup escaped ({notice[0]})")
    # Marked achieved: the label carries the target mark instead of a percentage. The card
    # redraws once the backend's change reaches the page's live query, which may be after the notice.
    label = lambda: page("main", "return $('.popover-startup-card[data-slug=\"quill-ai\"] .popover-goal-label').textContent")
    reached = driver.eventually(lambda: label().startswith("🎯"), 5)
    expect(reached, f"the goal shows reached ({label()})")
    revlyst("/__reset", {})


def share_card_png(s):
    open_popover(s.app)
    path = os.path.join(tempfile.mkdtemp(prefix="vantly-share-"), "share.png")
    before = set(visible_windows(s.app.process.pid))
    page("main", "$('.popover-startup-card[data-slug=\"quill-ai\"] .popover-share-btn').click(); return true")
    answer_save_dialog(s.app, path, before)
    wait_page("main", "document.body.textContent.includes('Share card saved')", "the saved toast")
    s.exported.append(path)
    expect(png_size(path) == (1200, 675), f"the share card is 1200 x 675 ({png_size(path)})")
    shutil.copy(path, os.path.join(ARTIFACTS, "app-share-card.png"))


def logs_exported_without_key(s):
    app = s.app
    driver.open_preferences(app, "Developer")
    folder = tempfile.mkdtemp(prefix="vantly-logs-")
    path = os.path.join(folder, "vantly-logs.txt")
    before = set(visible_windows(app.process.pid))
    page("preferences", "byText('button', 'Export').click(); return true")
    answer_save_dialog(app, path, before)
    exported = wait_for(lambda: [os.path.join(folder, f) for f in os.listdir(folder)], "the exported file")
    time.sleep(0.5)
    s.exported.append(folder)
    text = b"".join(open(f, "rb").read() for f in exported)
    expect(b"Rate limited on tiny-metrics" in text, "the export holds the app's log (the 429 earlier)")
    expect(API_KEY.encode() not in text and API_KEY[8:].encode() not in text, "the export contains no API key")


def preferences_let_go_and_restored(s):
    """Preferences closed for a minute lets its window and page go, and the hidden popover's
    page, which shared its web process, is made again in a new one and shows the same cards;
    opened again, Preferences shows the section and startup it showed."""
    app = s.app

    def web_processes():
        pids = driver.process_tree(app.process.pid)
        return {pid for pid, name in zip(pids, driver.process_names(pids)) if name == "WebKitWebProces"}

    slugs = "$$('.popover-startup-card').map((e) => e.dataset.slug).sort().join(' ')"
    cards = page("main", "return " + slugs)
    if "Vantly" in visible_windows(app.process.pid):  # left open by the share card
        activate(app.item)
        wait_for(lambda: "Vantly" not in visible_windows(app.process.pid), "the popover to hide")
    driver.open_preferences(app, "Startups")
    wait_page("preferences", "!!$('.detail-selector-btn')", "the startup selector")
    page("preferences", "$('.detail-selector-btn').click(); await sleep(100);"
                        "byText('.detail-selector-row-name', 'Tiny Metrics').click(); return true")
    wait_page("preferences", "$('.detail-selector-name')?.textContent === 'Tiny Metrics'", "Tiny Metrics selected")
    window = visible_windows(app.process.pid)["Vantly Settings"][4]
    page("preferences", "$('.prefs-close-dot').click(); return true")
    wait_for(lambda: "Vantly Settings" not in visible_windows(app.process.pid), "Preferences to hide")

    def window_exists():
        return subprocess.run(["xdotool", "getwindowname", window], capture_output=True).returncode == 0

    expect(window_exists(), "its close control only hides Preferences")
    shared = web_processes()
    wait_for(lambda: not window_exists(), "Preferences to be let go a minute after it was closed", 90)
    def new_processes():
        now = web_processes()
        return now if now and not now & shared else None

    renewed = wait_for(new_processes, "the popover's page in a new web process", 20)
    expect(len(renewed) == 1, f"one web process, not the one Preferences left ({shared} then {renewed})")
    shown = wait_page("main", "!$('.popover-loading') && " + slugs, "the new popover page's cards")
    expect(shown == cards, f"the popover's page made again shows the same startups ({cards}, {shown})")
    driver.open_preferences(app)
    shown = wait_page("preferences", "$('.detail-selector-name')?.textContent === 'Tiny Metrics' && "
                                     "[location.hash, $('.prefs-section-btn.active')?.textContent]",
                      "the startup shown again")
    expect(shown == ["#restore", "Startups"], f"opened again, Preferences shows the section and startup it showed ({shown})")
    page("preferences", "$('.prefs-close-dot').click(); return true")


class Adopted:
    """The app an update restarted: started by the app, not by this test, and
    this test's child only because the test is the subreaper of its children."""

    def __init__(self, pid):
        self.pid = pid
        self.returncode = None

    def poll(self):
        if self.returncode is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.returncode = os.waitstatus_to_exitcode(status)
        return self.returncode

    def wait(self, timeout=None):
        deadline = time.monotonic() + (timeout or 1e9)
        while self.poll() is None:
            if time.monotonic() > deadline:
                raise subprocess.TimeoutExpired(str(self.pid), timeout)
            time.sleep(0.05)
        return self.returncode


def become_subreaper():
    """Orphans of this test's children (the app an update restarts) become its children."""
    pr_set_child_subreaper = 36
    if ctypes.CDLL(None, use_errno=True).prctl(pr_set_child_subreaper, 1, 0, 0, 0) != 0:
        raise SystemExit(f"prctl(PR_SET_CHILD_SUBREAPER): {os.strerror(ctypes.get_errno())}")


def running_from(executable):
    """The pids whose executable is the file now at `executable`."""
    pids = []
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.readlink(f"/proc/{entry}/exe") == executable:
                pids.append(int(entry))
        except OSError:
            pass
    return pids


def make_update(version, work):
    """The newer build packed and signed as a release is: an install folder with the
    executable and its icon, through tools/release/make-update. Returns the archive."""
    stage = os.path.join(work, "stage", "vantly")
    os.makedirs(stage)
    shutil.copy2(NEXT_BINARY, os.path.join(stage, "vantly"))
    shutil.copy2(os.path.join(ROOT, "assets/public/icon.png"), os.path.join(stage, "vantly.png"))
    made = subprocess.run([os.path.join(ROOT, "tools/release/make-update"), stage, version, UPDATE_KEY,
                           os.path.join(work, "out")], capture_output=True, text=True)
    expect(made.returncode == 0, f"make-update packed the update ({made.stderr.strip()})")
    return made.stdout.strip()


def update_row(text):
    return f"$('.prefs-update-btn')?.textContent === {json.dumps(text)} && !$('.prefs-update-btn').disabled"


def update_and_restart(s):
    old = s.app
    for needed in (NEXT_BINARY, NEXT_VERSION_FILE, UPDATE_KEY):
        expect(os.path.exists(needed), f"{needed} exists (scripts/test builds vantly-next and makes the key)")
    version = open(NEXT_VERSION_FILE).read().strip()
    current = page("main", 'return await window.__vantly.invoke("plugin:app|version")')
    expect(current == CONFIG["version"], f"the installed app is {CONFIG['version']} ({current})")

    archive = make_update(version, os.path.join(s.updates, "release"))
    name = os.path.basename(archive)
    shutil.copy(archive, os.path.join(s.updates, "files", name))
    update_server.offer(s.updates, {
        "version": version, "notes": "Cards load faster.", "pub_date": "2026-12-16T09:00:00Z",
        "platforms": {f"linux-{platform.machine()}": {"url": f"{update_server.base_url()}/files/{name}",
                                                      "signature": open(archive + ".sig").read().strip()}}})

    # The user opens Preferences from the popover and asks for updates on its General page.
    open_popover(old)
    page("main", "$('.popover-footer-btn[title=\"Preferences\"]').click(); return true")
    wait_for(lambda: visible_windows(old.process.pid).get("Vantly Settings"), "Preferences")
    # A Preferences let go earlier comes back as a new page: mapped is not yet loaded.
    wait_page("preferences", "!!$('.prefs-sidebar')", "the Preferences page")
    page("preferences", "byText('.prefs-section-btn', 'General').click(); return true")
    wait_page("preferences", update_row("Check for updates"), "the update row")
    page("preferences", "$('.prefs-update-btn').click(); return true")
    wait_page("preferences", update_row("Update Now"), "the update offered")
    expect(page("preferences", f"return document.body.textContent.includes('v{version} available')"),
           f"the row names v{version}")
    screenshot("app-update-offered.png")
    seen = len(old.items())
    page("preferences", "$('.prefs-update-btn').click(); return true")

    # Downloaded, verified, installed over the install folder, and restarted.
    try:
        status = old.process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        toast = page("preferences", "return $('.toast-notification')?.textContent ?? ''")
        raise StoryFailed(f"the app did not restart within 60 s of Update Now (toast: {toast})")
    expect(status == 0, f"the updated app's old process ended with 0 ({status})")
    pid = wait_for(lambda: running_from(s.installed), "the app restarted from its install folder", 20)
    expect(len(pid) == 1, f"one restarted app ({pid})")
    s.app = app = App(s.env, s.record, process=Adopted(pid[0]), seen=seen)
    reported = page("main", 'return await window.__vantly.invoke("plugin:app|version")')
    expect(reported == version, f"the restarted app reports {version} ({reported})")
    expect(filecmp.cmp(s.installed, NEXT_BINARY, shallow=False), "the install folder holds the new executable")
    left = sorted(os.listdir(os.path.dirname(os.path.dirname(s.installed))))
    expect(left == ["vantly"], f"the install leaves nothing beside the install folder ({left})")
    marker = open(os.path.join(os.path.dirname(s.installed), ".vantly-bundle")).read()
    expect(marker == f"product={CONFIG['productName']}\nidentifier={CONFIG['identifier']}\n",
           f"the new install folder is marked as the app's bundle, for the next update ({marker!r})")

    # Preferences reopens by itself, showing the new version, with nothing newer on offer.
    wait_for(lambda: visible_windows(app.process.pid).get("Vantly Settings"), "Preferences reopened after the update", 15)
    wait_page("preferences", f"$('.prefs-version-line')?.textContent.includes({json.dumps(version)})",
              "the new version in Preferences")
    wait_page("preferences", "document.body.textContent.includes(\"You're up to date\")", "no newer update")
    screenshot("app-updated.png")
    paths = [entry["path"] for entry in update_server.requests(s.updates)]
    arch = platform.machine()
    expect(f"/update/linux/{arch}/{CONFIG['version']}" in paths and f"/update/linux/{arch}/{version}" in paths,
           f"each app asked with its own version ({sorted(set(paths))})")

    # Once only: the next start opens no Preferences.
    s.stop()
    app = s.start()
    time.sleep(3)  # three times the pause before the reopen
    expect("Vantly Settings" not in visible_windows(app.process.pid), "Preferences is not reopened on the next start")
    expect(page("main", 'return await window.__vantly.invoke("plugin:app|version")') == version,
           "the next start runs the new version too")


def restart_keeps_everything(s):
    s.stop()
    app = s.start()
    open_popover(app)
    wait_for(lambda: card_names() == ["Quill AI", "Tiny Metrics", "Orbit CRM"], "the cards after a restart", 20)
    expect(json.loads(local_storage()["vantly_startups"]) == SLUGS, "the startup list survives")
    expect([secret for _, secret in stored_keys()] == [API_KEY], "the key survives in the secret store")
    try:
        require_backend()
        expect(page("main", "return !!$('.popover-startup-card[data-slug=\"quill-ai\"] .popover-goal-label')"),
               "the goal survives")
    except StorySkipped as reason:
        print(f"     (goals not checked: {reason})", flush=True)
    seen = {entry["authorization"] for entry in revlyst("/__requests")[-len(SLUGS):]}
    expect(seen == {f"Bearer {API_KEY}"}, "the restarted app fetches with the stored key")


def quill_reports():
    """Every report of quill-ai the app's store holds, through the page's own backend commands."""
    return page("main", """const identity = await window.__vantly.invoke("get_identity");
        return await window.__vantly.invoke("backend_query", {name: "history.getSnapshots",
            args: {...identity, startupSlug: "quill-ai", since: 0}});""")


def newest_quill_report():
    """When the newest report of quill-ai was recorded (ms), 0 with none."""
    return max((report["recordedAt"] for report in quill_reports()), default=0)


def history_over_three_days(s):
    """Refreshes on three days, the clock moved on a day at a time (libfaketime,
    each day a new start of the app), then exports the startup's history as CSV
    through the save dialog and reads it back."""
    require_backend()
    if not os.path.exists(FAKETIME_LIB):
        raise StorySkipped("libfaketime is not installed")
    body = json.load(open(os.path.join(ROOT, "tests/fixtures/fake-revlyst/startups/quill-ai.json")))
    plain = s.env
    try:
        for day, mrr in enumerate([7600, 7900, 8300]):
            # The day's figure is served before the app can ask, so every fetch of the day sees it.
            body["data"]["revenue"]["mrr"] = mrr
            revlyst("/__control", {"slug": "quill-ai", "body": body})
            if day:
                s.stop()
                s.env = dict(plain, LD_PRELOAD=FAKETIME_LIB, FAKETIME=f"+{day}d", FAKETIME_DONT_FAKE_MONOTONIC="1")
                s.start()
            open_popover(s.app)
            wait_for(lambda: sorted(card_names()) == ["Orbit CRM", "Quill AI", "Tiny Metrics"], f"the cards on day {day + 1}", 20)
            before = newest_quill_report()
            refresh_all()
            # The reports are written after the cards show; the app must not stop before.
            # (The store keeps an hour's latest report, so the newest one changes rather than adds.)
            wait_for(lambda: newest_quill_report() > before, f"the report of day {day + 1} in the store", 10)
    finally:
        s.env = plain
        revlyst("/__reset", {})
    app = s.app
    quill = '.popover-startup-card[data-slug="quill-ai"]'
    # Three days of reports: the card's glyph is drawn from them, not the fixed shape.
    points = wait_page("main", f"(p => p && p.split(' ').length === 3 && p)($('{quill} .popover-trend-bar polyline')"
                               "?.getAttribute('points'))", "the trend glyph drawn from three days")
    expect(points.split(" ")[0].startswith("2,") and points.split(" ")[2].startswith("26,"),
           f"the glyph spans its width ({points})")

    page("main", 'await window.__vantly.invoke("open_preferences"); return true;')
    wait_for(lambda: visible_windows(app.process.pid).get("Vantly Settings"), "Preferences")
    # After the day's restart the window shows before its page has drawn.
    wait_page("preferences", "!!byText('.prefs-section-btn', 'Startups')", "the Preferences sections")
    page("preferences", "byText('.prefs-section-btn', 'Startups').click(); await sleep(100);"
                        "$('.detail-selector-btn').click(); await sleep(100);"
                        "$$('.detail-selector-row').find((row) => row.textContent.includes('Quill AI')).click(); return true")
    wait_page("preferences", "!!$('.history-line')", "the MRR history chart")
    page("preferences", "byText('.history-range-btn', '7D').click(); return true")
    wait_page("preferences", "$('.history-range-btn.active')?.textContent === '7D'", "the 7D range")
    screenshot("app-history-chart.png")

    path = os.path.join(tempfile.mkdtemp(prefix="vantly-history-"), "quill-history.csv")
    before = set(visible_windows(app.process.pid))
    page("preferences", "$('.history-export-btn').click(); return true")
    answer_save_dialog(app, path, before)
    wait_page("preferences", "document.body.textContent.includes('History exported')", "the exported toast")
    s.exported.append(path)
    with open(path, newline="") as exported:
        rows = list(csv.reader(exported))
    expect(rows[0] == ["recorded_at_utc", "slug", "mrr", "last_30_days", "all_time_revenue", "customers",
                       "growth_30d_percent"], f"the CSV starts with its header ({rows[0]})")
    expect(len(rows) > 3 and all(row[1] == "quill-ai" and len(row) == 7 for row in rows[1:]),
           f"one quill-ai row per hour with reports ({len(rows) - 1} rows)")
    days = sorted({row[0][:10] for row in rows[1:]})
    expect(len(days) == 3, f"reports on three days ({days})")
    last_of_day = {row[0][:10]: float(row[2]) for row in rows[1:]}
    expect([last_of_day[d] for d in days] == [7600, 7900, 8300], f"each day's last MRR ({last_of_day})")
    expect(all(row[3] and row[4] and row[6] for row in rows[1:]), "every report carries all its figures")
    shutil.copy(path, os.path.join(ARTIFACTS, "app-history.csv"))

    # The total beside the icon, masked while the tray menu's Hide Figures is on. The choice is
    # stored as Preferences stores it; the menu's request makes the page read both settings again.
    import app_test as tray_menu  # its DBusMenu helpers
    page("main", 'localStorage.setItem("vantly_panel_figure", "total"); return true')
    tray_menu.choose(app.item, "Hide Figures")
    label = wait_for(lambda: driver.item_property(app.item, "XAyatanaLabel") == "$•••" and "$•••",
                     "the masked panel label", 10)
    tooltip = driver.item_property(app.item, "ToolTip")
    expect(label == "$•••" and "Quill AI: $••• " in tooltip[3] and "8.3k" not in tooltip[3],
           f"Hide Figures masks the panel label and the tooltip ({label!r}, {tooltip[3]!r})")
    tray_menu.choose(app.item, "Hide Figures")
    label = wait_for(lambda: (lambda text: text != "$•••" and text)(driver.item_property(app.item, "XAyatanaLabel")),
                     "the panel label shown again", 10)
    expect(label.startswith("$") and label.endswith("k") and "Quill AI: $8.3k" in driver.item_property(app.item, "ToolTip")[3],
           f"with Hide Figures off the label shows the total ({label!r})")


def popover_let_go_and_made_again(s):
    """Hidden for the release delay (shortened here), the popover lets its page and the web
    process go. The tray's Hide Figures still reaches the page, which is made again hidden; a
    click shows the cards again, and the new page's first fetch is compared with the last
    page's figures, so a milestone crossed meanwhile is announced."""
    s.stop()
    revlyst("/__reset", {})
    env = dict(s.env, VANTLY_POPOVER_RELEASE_SECONDS="4")
    app = s.app = App(env, s.record, binary=s.installed, output=s.output.fd)
    open_popover(app)
    wait_for(lambda: card_names() == ["Quill AI", "Tiny Metrics", "Orbit CRM"], "the cards", 20)
    page("main", 'localStorage.setItem("vantly_panel_figure", "total"); return true')
    activate(app.item)
    wait_for(lambda: "Vantly" not in visible_windows(app.process.pid), "the popover to hide")

    def web_processes():
        return driver.process_names(driver.process_tree(app.process.pid)).count("WebKitWebProces")

    wait_for(lambda: web_processes() == 0, "the page and its web process to be let go", 30)
    import app_test as tray_menu  # its DBusMenu helpers
    # Quill AI goes from $7,350 past $10,000 while there is no page.
    seen = len(driver.notices(s.notices))
    revlyst.set_mrr("quill-ai", 10400)
    tray_menu.choose(app.item, "Hide Figures")
    wait_for(lambda: driver.item_property(app.item, "XAyatanaLabel") == "$•••", "the masked panel label", 20)
    tray_menu.choose(app.item, "Hide Figures")
    wait_for(lambda: driver.item_property(app.item, "XAyatanaLabel") not in ("", "$•••"), "the panel label again", 20)
    wait_for(lambda: web_processes() == 0, "the page made for the menu to be let go again", 30)
    activate(app.item)
    # Until the new page has taken over the last one's state (a bridge call after its load,
    # so possibly after the window is shown) its cards carry the startups' slugs.
    cards = ["Quill AI", "Tiny Metrics", "Orbit CRM"]
    wait_for(lambda: visible_windows(app.process.pid).get("Vantly") and card_names() == cards,
             "the popover again with the same cards", 20)
    notice = wait_for(lambda: driver.notices(s.notices)[seen:], "a milestone notification", 10)
    expect([n["body"] for n in notice] == ["Quill AI reached $10,000 MRR!"],
           f"the new page compares with the last one's figures ({notice})")
    revlyst("/__reset", {})


STORIES = [first_start_with_no_key, ordering_errors_and_refresh_all, goal_reached_notification,
           share_card_png, logs_exported_without_key, preferences_let_go_and_restored, update_and_restart,
           restart_keeps_everything, history_over_three_days, popover_let_go_and_made_again]


def install_app():
    """The app as a user has it: its executable in an install folder of its own,
    which an update replaces whole."""
    installed = os.path.join(tempfile.mkdtemp(prefix="vantly-install-"), "vantly", "vantly")
    os.makedirs(os.path.dirname(installed))
    shutil.copy2(BINARY, installed)
    # As scripts/install marks it: the updater replaces only a marked folder.
    subprocess.run([os.path.join(ROOT, "scripts/bundle-marker"), os.path.join(HERE, "test-config.json"),
                    os.path.dirname(installed)], check=True)
    return installed


def check_secrets(home, exported, arguments, output):
    """The key in no process's arguments, no output line, no file the app wrote."""
    started = time.monotonic()
    files = secret_watch.files_holding(SECRETS, [home] + exported)
    lines = output.close()
    found = ([f"the argument list of {place}" for place in arguments.found] +
             [f"the app's output, {place}" for place in lines] + [f"the file {path}" for path in files])
    elapsed = f"{time.monotonic() - started:.1f} s"
    if found:
        print(f"FAIL secret_scan ({elapsed}): the API key was found in " + "; ".join(found), flush=True)
        return False
    print(f"ok   secret_scan ({elapsed}): the key is in no argument list ({arguments.samples} samples of "
          f"{len(arguments.processes_seen)} processes), no output line and no file of the home or the exports",
          flush=True)
    return True


def main():
    os.makedirs(ARTIFACTS, exist_ok=True)
    become_subreaper()
    arguments = secret_watch.ArgumentWatch(SECRETS).start()
    home, env = driver.temporary_home("vantly-stories-", runtime=True)
    os.environ.update({k: env[k] for k in ("HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR")})  # for secret-tool
    record = os.path.join(home, "items")
    notices = os.path.join(home, "notifications")
    open(record, "w").close()
    open(notices, "w").close()
    updates = tempfile.mkdtemp(prefix="vantly-updates-")
    output = secret_watch.OutputWatch(SECRETS)
    helpers = []
    stories = Stories(env, record, notices, install_app(), updates, output)
    try:
        helpers.append(driver.start_keyring(env))
        helpers.append(revlyst.start(API_KEY))
        helpers.append(update_server.start(updates))
        helpers.append(driver.start_watcher(record))
        helpers.append(driver.start_notifications(notices))
        for story in STORIES:
            stories.run(story)
    finally:
        try:
            stories.stop()
        except Exception:  # noqa: BLE001 - the app may already be gone
            pass
        driver.stop_all(helpers)
        arguments.stop()
        for folder in (updates, os.path.dirname(os.path.dirname(stories.installed))):
            shutil.rmtree(folder, ignore_errors=True)
    if not check_secrets(home, stories.exported, arguments, output):
        stories.failed.append("secret_scan")
    if stories.failed:
        print(f"{len(stories.failed)} of {len(STORIES) + 1} checks failed: {', '.join(stories.failed)}", flush=True)
        sys.exit(1)
    print("stories: " + ", ".join(f"{count} {what}" for what, count in stories.counts.items()), flush=True)


if __name__ == "__main__":
    main()
