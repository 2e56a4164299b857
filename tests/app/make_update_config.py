#!/usr/bin/python3
"""Makes the app tests' update signing key and the build configuration that trusts it.

Usage: make_update_config.py <build folder>

Writes <build folder>/update-key/minisign.{key,pub} (a throwaway key without a
password, made once per build folder and never committed) and
<build folder>/test-config.json: tests/app/test-config.json with that public
key as updater.pubkey (Base64 of the .pub file, the form the configuration
uses) and the test CA's path made relative to the new file's folder."""
import base64
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "test-config.json")


def main():
    folder = os.path.abspath(sys.argv[1])
    keys = os.path.join(folder, "update-key")
    secret, public = os.path.join(keys, "minisign.key"), os.path.join(keys, "minisign.pub")
    if not (os.path.exists(secret) and os.path.exists(public)):
        os.makedirs(keys, mode=0o700, exist_ok=True)
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", public, "-s", secret], check=True,
                       stdout=subprocess.DEVNULL)
    config = json.load(open(SOURCE))
    with open(public, "rb") as key:
        config["updater"]["pubkey"] = base64.b64encode(key.read()).decode()
    ca = os.path.normpath(os.path.join(HERE, config["tls"]["extraCaFile"]))
    config["tls"]["extraCaFile"] = os.path.relpath(ca, folder)
    text = json.dumps(config, indent=2, ensure_ascii=False) + "\n"
    out = os.path.join(folder, "test-config.json")
    # Rewritten only when it changes: the build reconfigures whenever it does.
    if not os.path.exists(out) or open(out, encoding="utf-8").read() != text:
        with open(out, "w", encoding="utf-8") as config_file:
            config_file.write(text)
    print(out)


if __name__ == "__main__":
    main()
