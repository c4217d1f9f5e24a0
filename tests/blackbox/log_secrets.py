"""The secrets a black-box daemon holds and the texts they would take in a log
line, for the checks that no log carries one.

A daemon's secrets are read from its key-value store files (the fabric's CA
private key and every epoch key of its key sets, the identity protection key
among them) and from its configuration (matter.defaultIpk). The setup
passcodes and door-lock PINs the tests send are taken from the test sources.
Each secret is searched in the forms a careless log line would print it:
lower- and upper-case hex, Base64 (padded or not), its text when it is
printable, the store's own Base64 value, and digits between non-digits.
"""

import base64
import binascii
import glob
import os
import re

STORE_PATTERN = "*.ini*"
# Beside the logs a daemon leaves under the shared log folder: its secrets' forms.
SECRETS_FILE = "secrets.json"
CA_KEY = "ExampleOpCredsCAKey0"
KEY_SET = re.compile(r"^f/[0-9a-f]+/k/[0-9a-f]+$")
PUBLIC_KEY_LENGTH = 65
PRIVATE_KEY_LENGTH = 32
# An epoch key in a stored key set: context tag 2, octet string of 16 bytes.
EPOCH_KEY = re.compile(rb"\x30\x02\x10(.{16})", re.S)
# The passcode every Matter test device starts with.
WELL_KNOWN_PASSCODES = ["20202021"]
# PINs and passcodes are numbers of at least this many digits: shorter ones
# would be found in any log by chance.
MIN_DIGITS = 6
SOURCE_SUFFIXES = (".py", ".js", ".mjs", ".cpp", ".h")
SOURCE_PATTERNS = [
    # "pinCode": "739146", PIN = "...", setupPinCode=20202021, passcode: 20202021
    re.compile(r"""(?i)\b\w*(?:pin|passcode)\w*["']?\s*[:=]\s*["']?(\d{%d,8})(?!\d)""" % MIN_DIGITS),
    # ("/api/v1/pairing/onnetwork", "20202021") and {"payload": 20202021} beside an on-network route
    re.compile(r"""onnetwork["'],\s*["']?(\d{%d,8})(?!\d)""" % MIN_DIGITS),
    # manual pairing codes: {"manualCode": "34970112332"}, ["manualCode"], "34970112332"
    re.compile(r"""(?i)manual\w*\W{0,6}(\d{11}|\d{21})(?!\d)"""),
    # QR setup codes (the Base38 payload of a real code is at least 19 characters)
    re.compile(r"""\b(MT:[0-9A-Z.\-]{19,})"""),
]


def binary_forms(raw):
    """The texts raw bytes would take in a log line."""
    forms = {raw.hex(), raw.hex().upper()}
    b64 = base64.b64encode(raw).decode("ascii")
    forms |= {b64, b64.rstrip("=")}
    try:
        text = raw.decode("ascii")
        if text.isprintable() and len(text) >= 8:
            forms.add(text)
    except UnicodeDecodeError:
        pass
    return forms


def _store_entries(path):
    entries = {}
    try:
        with open(path, encoding="ascii", errors="replace") as f:
            for line in f:
                key, sep, value = line.strip().partition("=")
                if sep:
                    entries[key.strip()] = value.strip()
    except OSError:
        pass
    return entries


def store_secrets(path):
    """{label: set of forms} for the secrets in one key-value store file."""
    secrets = {}
    for key, value in _store_entries(path).items():
        if key != CA_KEY and not KEY_SET.match(key):
            continue
        try:
            raw = base64.b64decode(value, validate=True)
        except (binascii.Error, ValueError):
            continue
        forms = {value}
        if key == CA_KEY and len(raw) == PUBLIC_KEY_LENGTH + PRIVATE_KEY_LENGTH:
            forms |= binary_forms(raw[PUBLIC_KEY_LENGTH:])
            label = "CA private key"
        else:
            for epoch_key in EPOCH_KEY.findall(raw):
                forms |= binary_forms(epoch_key)
            label = "epoch key " + key
        secrets.setdefault(label, set()).update(f for f in forms if len(f) >= 8)
    return secrets


def daemon_secrets(folder, config=None):
    """{label: set of forms} for every store file under folder and the configured IPK."""
    secrets = {}
    for path in glob.glob(os.path.join(folder, "**", STORE_PATTERN), recursive=True):
        for label, forms in store_secrets(path).items():
            secrets.setdefault(label, set()).update(forms)
    ipk = ((config or {}).get("matter") or {}).get("defaultIpk")
    if isinstance(ipk, str) and len(ipk) == 16:
        secrets["configured IPK"] = binary_forms(ipk.encode("utf-8", errors="replace"))
    return secrets


def source_secrets(folders):
    """{label: set of forms} for the passcodes, PINs and setup codes written in the test sources."""
    found = set(WELL_KNOWN_PASSCODES)
    for folder in folders:
        for path in sorted(glob.glob(os.path.join(folder, "**", "*"), recursive=True)):
            if "node_modules" in path or os.path.splitext(path)[1] not in SOURCE_SUFFIXES or not os.path.isfile(path):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for pattern in SOURCE_PATTERNS:
                found.update(pattern.findall(text))
    return {"setup code or PIN " + s: {s} for s in found}


def is_digits(form):
    return form.isdigit()


def find_in_text(text, secrets):
    """[(label, form)] for every secret form that occurs in text."""
    hits = []
    for label, forms in secrets.items():
        for form in forms:
            if is_digits(form):
                if re.search(r"(?<!\d)%s(?!\d)" % form, text):
                    hits.append((label, form))
            elif form in text:
                hits.append((label, form))
    return hits


def is_log_file(name):
    """Log files, rotated ones and the daemon's captured standard streams."""
    return re.search(r"\.log(\.\d+)?$", name) is not None or name in ("stdout.txt", "stderr.txt")


def log_files(folder):
    paths = []
    for parent, _, names in os.walk(folder):
        paths.extend(os.path.join(parent, n) for n in names if is_log_file(n))
    return sorted(paths)
