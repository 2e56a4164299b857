#!/usr/bin/python3
"""A loopback update endpoint for the app tests, on the port and with the TLS
certificate the test configuration names.

Usage: update_server.py <folder> [<build configuration>]   (default tests/app/test-config.json)

  GET /update/<target>/<arch>/<current version>
      the manifest in <folder>/manifest.json when a test has put one there,
      otherwise 204 No Content ("no update"); every such request is appended
      to <folder>/requests as a JSON line {"path": ...}
  GET /files/<name>
      <folder>/files/<name>, the archives a manifest points at

It prints "update server ready" once it listens. Tests use start() and offer()."""
import json
import os
import ssl
import subprocess
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
TEST_CONFIG = os.path.join(HERE, "test-config.json")
FILES_PATH = "/files/"


def endpoint(config_path=TEST_CONFIG):
    """The configuration's update endpoint and the folder of its TLS files."""
    config = json.load(open(config_path))
    tls_dir = os.path.dirname(os.path.normpath(os.path.join(os.path.dirname(config_path), config["tls"]["extraCaFile"])))
    return urllib.parse.urlsplit(config["updater"]["endpoint"]), tls_dir


def base_url(config_path=TEST_CONFIG):
    url, _ = endpoint(config_path)
    return f"{url.scheme}://{url.netloc}"


def start(folder, config_path=TEST_CONFIG):
    """Starts the server on `folder` and returns its process once it listens."""
    os.makedirs(os.path.join(folder, "files"), exist_ok=True)
    server = subprocess.Popen([sys.executable, os.path.abspath(__file__), folder, config_path],
                              stdout=subprocess.PIPE, text=True)
    if server.stdout.readline().strip() != "update server ready":
        server.kill()
        raise SystemExit("the update server did not start")
    return server


def offer(folder, manifest):
    """From now on the endpoint answers with `manifest` (written whole, then renamed into place)."""
    path = os.path.join(folder, "manifest.json")
    with open(path + ".tmp", "w") as out:
        json.dump(manifest, out)
    os.replace(path + ".tmp", path)


def requests(folder):
    """The update checks received so far: [{"path": ...}]."""
    try:
        with open(os.path.join(folder, "requests")) as lines:
            return [json.loads(line) for line in lines if line.strip()]
    except FileNotFoundError:
        return []


class Handler(BaseHTTPRequestHandler):
    folder = ""
    update_path = ""  # the endpoint template's path up to its first placeholder: "/update/"

    def do_GET(self):  # noqa: N802 - the handler's name is http.server's
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith(self.update_path):
            with open(os.path.join(self.folder, "requests"), "a") as log:
                log.write(json.dumps({"path": path}) + "\n")
            try:
                with open(os.path.join(self.folder, "manifest.json"), "rb") as manifest:
                    return self.answer(200, manifest.read(), "application/json")
            except FileNotFoundError:
                return self.answer(204, b"", None)
        if path.startswith(FILES_PATH):
            name = path[len(FILES_PATH):]
            if name and "/" not in name and not name.startswith("."):
                try:
                    with open(os.path.join(self.folder, "files", name), "rb") as archive:
                        return self.answer(200, archive.read(), "application/gzip")
                except FileNotFoundError:
                    pass
        self.answer(404, b"not found\n", "text/plain")

    def answer(self, status, body, content_type):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        if status != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    url, tls_dir = endpoint(os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else TEST_CONFIG)
    Handler.folder = os.path.abspath(sys.argv[1])
    Handler.update_path = url.path.split("{{", 1)[0]
    server = ThreadingHTTPServer((url.hostname, url.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(tls_dir, "server.pem"), os.path.join(tls_dir, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("update server ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
