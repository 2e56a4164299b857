#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets that need built inputs (tar
archives, minisign files, manifests) from the cases of the native test tables.
Run it from the repository root; the outputs are committed, so it only needs
running again when the tables gain cases."""
import base64, io, os, subprocess, tarfile, tempfile

ROOT = "tests/fuzz/corpus"


def write(target, name, data):
    os.makedirs(f"{ROOT}/{target}", exist_ok=True)
    with open(f"{ROOT}/{target}/{name}", "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


# --- update manifests: the update check's table --------------------------------
EVERYWHERE = '"url": "https://dl.example/all.tar.gz", "signature": "c2ln"'
manifests = {
    "not-an-object": "[1]",
    "bad-json": "{",
    "missing-version": "{" + EVERYWHERE + "}",
    "not-semver": '{"version": "1.2", ' + EVERYWHERE + "}",
    "bad-pub-date": '{"version": "1.0.3", "pub_date": "2026-13-01T00:00:00Z", ' + EVERYWHERE + "}",
    "no-url": '{"version": "1.0.3"}',
    "no-signature": '{"version": "1.0.3", "url": "https://dl.example/a"}',
    "with-v": '{"version": "v1.0.3", ' + EVERYWHERE + "}",
    "pre-release": '{"version": "1.1.0-beta.2+7", ' + EVERYWHERE + "}",
    "under-name": '{"name": "1.0.3", ' + EVERYWHERE + "}",
    "platforms": '{"version": "1.0.3", "platforms": {"linux-x86_64": {"url": "https://dl.example/2", "signature": "c2ln"},'
                 ' "linux-x86_64-bundle": {"url": "https://dl.example/1", "signature": "c2ln"}}}',
    "foreign-platform": '{"version": "1.0.3", "platforms": {"darwin-aarch64": {"url": "https://dl.example/mac", "signature": "c2ln"}}}',
    "full": '{"version": "1.1.0", "notes": "<b>Faster</b>", "pub_date": "2026-12-01T10:00:00.5+01:00", ' + EVERYWHERE + "}",
    "bad-url": '{"version": "1.0.3", "url": "not a url", "signature": "c2ln"}',
    "leap-day": '{"version": "1.0.3", "pub_date": "2028-02-29t23:59:60-00:00", ' + EVERYWHERE + "}",
}
for name, text in manifests.items():
    write("update_manifest", name, text)

# --- minisign: a fresh key pair, its public key and a signature -------------------
with tempfile.TemporaryDirectory() as tmp:
    pub, sec, data = f"{tmp}/k.pub", f"{tmp}/k.sec", f"{tmp}/Vantly.tar.gz"
    subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", sec], check=True, capture_output=True)
    open(data, "wb").write(b"archive")
    comment = "timestamp:1765872000\tfile:Vantly.tar.gz\tversion:1.2.0"
    subprocess.run(["minisign", "-S", "-s", sec, "-m", data, "-t", comment], check=True, capture_output=True)
    key_text, sig_text = open(pub).read(), open(data + ".minisig").read()
    write("minisign", "public-key", key_text)
    write("minisign", "signature", sig_text)
    write("minisign", "public-key-base64", base64.b64encode(key_text.encode()).decode())
    write("minisign", "signature-base64", base64.b64encode(sig_text.encode()).decode())
    write("minisign", "legacy-signature", sig_text.replace("RU", "Ed", 1))
    write("minisign", "trusted-comment", comment)

# --- archives: the unsafe-archive table, as plain tar (the target compresses) ---


def tar(entries):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as t:
        for kind, name, extra in entries:
            info = tarfile.TarInfo(name)
            info.mtime = 1765872000
            if kind == "dir":
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                t.addfile(info)
            elif kind == "file":
                info.size, info.mode = len(extra), 0o755
                t.addfile(info, io.BytesIO(extra.encode()))
            elif kind == "symlink":
                info.type, info.linkname = tarfile.SYMTYPE, extra
                t.addfile(info)
            elif kind == "hardlink":
                info.type, info.linkname = tarfile.LNKTYPE, extra
                t.addfile(info)
            elif kind == "fifo":
                info.type = tarfile.FIFOTYPE
                t.addfile(info)
    # Only the two zero blocks that end an archive, not the record padding.
    body = out.getvalue().rstrip(b"\0")
    return body.ljust(-(-len(body) // 512) * 512, b"\0") + b"\0" * 1024


BUNDLE = [("dir", "Vantly", None), ("file", "Vantly/vantly", "#!/bin/sh\n"), ("dir", "Vantly/share", None)]
archives = {
    "good": [],
    "symlink-inside": [("symlink", "Vantly/share/exe", "../vantly")],
    "upward-entry": [("file", "Vantly/../../escaped", "x")],
    "absolute-entry": [("file", "/tmp/vantly-escaped", "x")],
    "symlink-to-etc": [("symlink", "Vantly/etc", "/etc")],
    "symlink-upward": [("symlink", "Vantly/share/up", "../../..")],
    "symlinks-combined": [("symlink", "Vantly/here", "."), ("symlink", "Vantly/out", "here/..")],
    "write-through-symlink": [("symlink", "Vantly/link", "share"), ("file", "Vantly/link/x", "x")],
    "hard-link": [("hardlink", "Vantly/hard", "Vantly/vantly")],
    "fifo": [("fifo", "Vantly/pipe", None)],
    "two-top-folders": [("file", "Other/vantly", "x")],
    "oversize": [("file", "Vantly/big", "b" * 5000)],
}
for name, extra in archives.items():
    write("archive_extract", name + ".tar", tar(BUNDLE + extra))
write("archive_extract", "empty.tar", tar([]))

# --- local store commands: every step of the shared backend case table ----------
import json

cases = json.load(open("tests/backend/cases.json"))
identities = cases["identities"]
for c, case in enumerate(cases["cases"]):
    for s, step in enumerate(case["steps"]):
        name = step.get("query") or step.get("mutation")
        if not name:
            continue
        who = identities.get(step.get("as"), {})
        args = {**who, **step.get("args", {})}
        if "identityKey" in step:
            args["identityKey"] = step["identityKey"]
        write("backend_command", f"case{c:02d}-step{s:02d}", json.dumps({"name": name, "args": args}))

# --- log export: the filter's and the redactor's tables (0x01 marks a planted key) ---
HTTP, VIEW, DELEGATE = "vantly::http_client", "vantly::platform::window::content_view", "vantly::platform::window::delegate"
log_lines = [
    f"[2025-03-07][09:05:31][{HTTP}][DEBUG] connected",
    f"[2025-03-07][09:05:31][{HTTP}][TRACE] retry",
    f"[{DELEGATE}][TRACE] Completed `windowDidMove:` in 3ms",
    f"[{VIEW}][TRACE] Triggered `validAttributesForMarkedText`",
    f"[ERROR] [2025-03-07][09:05:31][{HTTP}][TRACE] retry",
    "[2025-03-07][09:05:31][webview][WARN] [Vantly] key \x01",
    'Authorization:  Bearer abc.def-123 "quoted" after',
    "h: Authorization:Bearer tok\"en' rest",
    "Authorization: Bearer\ttok1 and Authorization: Bearer tok2",
    "key rvl_ABC123 then rvl_def456! and \x01\x01",
]
for i, line in enumerate(log_lines):
    write("log_export", f"line-{i:02d}", line + "\n")
write("log_export", "whole-file", "\r\n".join(log_lines) + "\n")
write("log_export", "not-utf8", b"[INFO] \xff\xfe \x01\n")

# --- command arguments: the command table's cases (first byte picks the command) ---
command_args = [
    (0, {"scope": None}), (0, {"scope": "   "}), (0, {"scope": " team "}), (0, {"scope": []}),
    (1, {"apiKey": "rvl_new", "scope": "t"}), (1, {"scope": "t"}), (1, None), (1, {"apiKey": None}),
    (1, {"apiKey": 5, "scope": True}), (1, {"apiKey": "k", "scope": True}),
    (2, {"scope": "t"}), (3, {}), (4, {}), (5, {}), (7, {}), (8, {}), (9, {"any": 1}),
]
for i, (pick, args) in enumerate(command_args):
    write("command_args", f"case-{i:02d}", bytes([pick]) + json.dumps(args).encode())
