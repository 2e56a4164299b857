"""Watching for a secret where it must never be: in any process's argument
list, in the app's standard output and error, and in files the app wrote.

What is found is reported by place (pid and program, line number, file path);
the secret itself is never printed."""
import os
import sys
import threading


def _holds(data, secrets):
    return any(secret in data for secret in secrets)


class ArgumentWatch:
    """Samples /proc/*/cmdline on a thread of its own until stopped."""

    def __init__(self, secrets, interval=0.1):
        self.secrets = [secret.encode() for secret in secrets]
        self.interval = interval
        self.samples = 0
        self.processes_seen = set()
        self.found = []  # "pid <n> (<program>)"
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, name="argument-watch", daemon=True)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.found

    def _run(self):
        while True:
            self.sample()
            if self._stop.wait(self.interval):
                break

    def sample(self):
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                    arguments = cmdline.read()
                with open(f"/proc/{entry}/comm") as comm:
                    program = comm.read().strip()
            except OSError:
                continue  # gone since the listing
            self.processes_seen.add((entry, program))
            if _holds(arguments, self.secrets):
                place = f"pid {entry} ({program})"
                if place not in self.found:
                    self.found.append(place)
        self.samples += 1


class OutputWatch:
    """One pipe for the app's standard output and error (a restarted app
    inherits it), copied to this process's output line by line."""

    def __init__(self, secrets, sink=None):
        self.secrets = [secret.encode() for secret in secrets]
        self.sink = sink or sys.stdout.buffer
        self.found = []  # "line <n>"
        read_end, self.fd = os.pipe()
        self._reader = os.fdopen(read_end, "rb")
        self._thread = threading.Thread(target=self._run, name="output-watch", daemon=True)
        self._thread.start()

    def _run(self):
        for number, line in enumerate(self._reader, 1):
            if _holds(line, self.secrets):
                self.found.append(f"line {number}")
                line = b"[a line holding the API key, withheld]\n"
            self.sink.write(line)
            self.sink.flush()

    def close(self, timeout=15):
        """Stops copying once every process that holds the pipe has closed it."""
        os.close(self.fd)
        self._thread.join(timeout)
        return self.found


def files_holding(secrets, paths):
    """Every regular file under `paths` (files or folders) that holds a secret."""
    secrets = [secret.encode() for secret in secrets]
    found = []

    def check(path):
        if os.path.islink(path) or not os.path.isfile(path):
            return
        try:
            with open(path, "rb") as data:
                if _holds(data.read(), secrets):
                    found.append(path)
        except OSError:
            pass

    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in os.walk(path):
                for name in names:
                    check(os.path.join(folder, name))
        else:
            check(path)
    return found
