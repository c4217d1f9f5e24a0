#!/usr/bin/python3
"""After the black-box tests: no passcode, PIN, CA key or IPK in any log file.

    check_log_secrets.py LOG_ROOT [SOURCE_FOLDER...]

LOG_ROOT holds what every black-box daemon left when it was closed: its log
files and the forms of its own secrets (daemon.py). Every log there is
searched for every daemon's secrets (one daemon's key can reach another's
log through an import) and for the passcodes, PINs and setup codes written in
the test sources under SOURCE_FOLDER. Exits 1 naming each log and secret
found, 0 when none is (also when no daemon left logs).
"""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import log_secrets  # noqa: E402


def gather(root, sources):
    secrets = log_secrets.source_secrets(sources)
    for parent, _, names in os.walk(root):
        if log_secrets.SECRETS_FILE in names:
            with open(os.path.join(parent, log_secrets.SECRETS_FILE), encoding="utf-8") as f:
                for label, forms in json.load(f).items():
                    secrets.setdefault(label, set()).update(forms)
    return secrets


def grep(paths, needles, whole_words):
    """{(path, needle)} for every needle found in the files; grep's fixed-string
    search takes every needle in one pass."""
    if not paths or not needles:
        return set()
    found = set()
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".needles") as f:
        f.write("\n".join(sorted(needles)) + "\n")
        f.flush()
        flags = ["-o", "-F", "-a", "-H", "-Z", "-f", f.name] + (["-w"] if whole_words else [])
        for start in range(0, len(paths), 500):
            r = subprocess.run(["grep"] + flags + ["--"] + paths[start:start + 500], capture_output=True)
            if r.returncode > 1:
                raise RuntimeError("grep failed: " + r.stderr.decode(errors="replace"))
            for line in r.stdout.decode("utf-8", errors="replace").split("\n"):
                if not line:
                    continue
                path, _, needle = line.partition("\0")
                found.add((path, needle))
    return found


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root, sources = sys.argv[1], sys.argv[2:]
    paths = log_secrets.log_files(root) if os.path.isdir(root) else []
    secrets = gather(root, sources)
    labels = {}
    for label, forms in secrets.items():
        for form in forms:
            labels.setdefault(form, set()).add(label)
    digits = {f for f in labels if log_secrets.is_digits(f)}
    found = grep(paths, digits, True) | grep(paths, set(labels) - digits, False)
    size = sum(os.path.getsize(p) for p in paths)
    daemons = sum(1 for _, _, n in os.walk(root) if log_secrets.SECRETS_FILE in n) if paths else 0
    print("%d log files (%.1f MiB) from %d daemons searched for %d texts of: %s"
          % (len(paths), size / 1048576.0, daemons, len(labels), ", ".join(sorted(secrets))))
    hits = sorted({"%s: %s" % (os.path.relpath(path, root), ", ".join(sorted(labels.get(needle, {needle}))))
                   for path, needle in found})
    for hit in hits:
        print("secret in a log: " + hit)
    sys.exit(1 if hits else 0)


if __name__ == "__main__":
    main()
