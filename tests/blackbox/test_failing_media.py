"""The daemon with its log folder and its storage folder on filesystems this
test makes and breaks: a tmpfs with few inodes or little room, an ext4 loop
image that is shut down (every access then fails with EIO) and brought back,
and a folder made immutable with chattr. Shows that the daemon keeps answering
through a log fault and after it, that rotation keeps the history when no new
file can be made, the log lines of a failed credentials import, the message of
an unreadable store, and a start on a full disk with an intact store.

Every mount is made in a mount namespace private to this test process (and
the daemons it starts), so that nothing shows on the host or in parallel
tests; it goes when the process ends, and each test unmounts its own first.
Skips with a message where that is not allowed (not root, no mount rights,
no loop devices)."""

import ctypes
import fcntl
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import time
import unittest

import requests

from daemon import Daemon, read_store

CLONE_NEWNS = 0x00020000
EXT4_IOC_SHUTDOWN = 0x8004587D  # _IOR('X', 125, __u32)
EXT4_GOING_FLAGS_NOLOGFLUSH = 2
STORE_NAME = "chip_tool_config.alpha.ini"
CREDENTIALS = "/api/v1/fabric/credentials"
RETRY = 1.2  # seconds; just past the log sink's retry interval
LONG_PATH = "/missing/" + "p" * 7000  # two long HTTP log lines per request


def _private_mount_namespace():
    """Moves this process into a mount namespace of its own; the reason when it cannot."""
    if os.geteuid() != 0:
        return "not root: filesystems cannot be mounted"
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        return "no private mount namespace: " + os.strerror(ctypes.get_errno())
    r = subprocess.run(["mount", "--make-rprivate", "/"], capture_output=True, text=True)
    if r.returncode != 0:
        return "mounts cannot be made private: " + r.stderr.strip()
    return None


WHY_NOT = _private_mount_namespace()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def run(*cmd):
    r = subprocess.run(list(cmd), capture_output=True, text=True)
    if r.returncode != 0:
        raise OSError("%s: %s" % (" ".join(cmd), r.stderr.strip()))
    return r.stdout.strip()


def mount_tmpfs(test, path, options):
    os.makedirs(path, exist_ok=True)
    try:
        run("mount", "-t", "tmpfs", "-o", options, "tmpfs", path)
    except OSError as e:
        test.skipTest("tmpfs cannot be mounted: %s" % e)
    test.addCleanup(subprocess.run, ["umount", "-l", path], capture_output=True)


def fill_inodes(folder):
    """Creates empty files until no inode is left; returns their names."""
    names = []
    for i in range(100000):
        name = os.path.join(folder, "filler-%d" % i)
        try:
            open(name, "w").close()
        except OSError:
            return names
        names.append(name)
    raise AssertionError("the filesystem never ran out of inodes")


def fill_space(folder):
    """Writes one file until the filesystem is full; returns its name."""
    name = os.path.join(folder, "filler")
    with open(name, "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"x" * 4096)
        except OSError:
            pass
    return name


class LoopImage:
    """An ext4 image on a loop device mounted at `path`; shut_down() makes
    every access fail with EIO, replace() puts a fresh medium in its place."""

    def __init__(self, test, path, size_mb=16):
        for tool in ("losetup", "mkfs.ext4"):
            if shutil.which(tool) is None:
                test.skipTest("%s is missing: no loop image" % tool)
        self.path = path
        self.image = path.rstrip("/") + ".img"
        with open(self.image, "wb") as f:
            f.truncate(size_mb << 20)
        try:
            self.device = run("losetup", "-f", "--show", self.image)
        except OSError as e:
            test.skipTest("no loop device: %s" % e)
        test.addCleanup(self.close)
        run("mkfs.ext4", "-q", self.device)
        os.makedirs(path, exist_ok=True)
        run("mount", self.device, path)

    def shut_down(self):
        fd = os.open(self.path, os.O_RDONLY)
        try:
            fcntl.ioctl(fd, EXT4_IOC_SHUTDOWN, struct.pack("I", EXT4_GOING_FLAGS_NOLOGFLUSH))
        finally:
            os.close(fd)

    def replace(self):
        """A fresh medium in its place (the daemon's descriptors keep the
        shut-down one alive, detached, so it cannot be mounted again)."""
        run("umount", "-l", self.path)
        run("mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs", self.path)

    def close(self):
        subprocess.run(["umount", "-l", self.path], capture_output=True)
        subprocess.run(["losetup", "-d", self.device], capture_output=True)


@unittest.skipIf(WHY_NOT is not None, WHY_NOT or "")
class FailingMediaTest(unittest.TestCase):
    def daemon(self, config=None):
        d = Daemon(config)
        # Cleanups run last-in first-out: the mounts made after this go first,
        # so that closing reads the logs from the folder itself.
        self.addCleanup(d.close)
        self.base = "http://127.0.0.1:%d" % d.http_port
        return d

    def get(self, path):
        return requests.get(self.base + path, timeout=10)

    def store_path(self, d):
        return os.path.join(d.storage_dir, "cred", STORE_NAME)

    def start(self, d):
        d.start()
        d.wait_listening()
        deadline = time.monotonic() + 20
        while self.get("/api/v1/fabric/status").json()["state"] != "ready":
            self.assertLess(time.monotonic(), deadline, d.log("matter")[-2000:])
            time.sleep(0.05)

    def restart(self, d):
        for f in (d._stdout, d._stderr):
            if f:
                f.close()
        self.start(d)

    # -- logs ----------------------------------------------------------------

    def test_daemon_keeps_answering_while_its_log_medium_is_shut_down(self):
        d = self.daemon()
        image = LoopImage(self, d.log_dir)
        self.start(d)
        self.assertEqual(self.get("/api/status").status_code, 200)
        image.shut_down()
        for _ in range(150):
            self.assertEqual(self.get(LONG_PATH).status_code, 404)
        self.assertEqual(self.get("/api/status").status_code, 200)
        self.assertTrue(d.running())

        image.replace()
        time.sleep(RETRY)
        for _ in range(3):
            self.assertEqual(self.get("/api/status").status_code, 200)
        self.assertTrue(d.running())
        http = d.log("http")
        self.assertRegex(http, r"\[warning\] http - \d+ log lines were lost while %s could not be written"
                         % re.escape(os.path.join(d.log_dir, "http.log")))
        self.assertIn("HTTP GET /api/status", http.split("could not be written", 1)[1])

    def test_rotation_keeps_history_when_the_folder_takes_no_new_file(self):
        cases = [("no inode left", "size=8m,nr_inodes=64"), ("immutable folder", "size=8m")]
        for name, options in cases:
            with self.subTest(name):
                d = self.daemon({"log": {"rotation": {"http": {"maxFileSizeMB": 1, "maxBackupFiles": 2}}}})
                mount_tmpfs(self, d.log_dir, options)
                self.start(d)
                http_log = os.path.join(d.log_dir, "http.log")
                while os.path.getsize(http_log) < 900 * 1024:
                    self.get(LONG_PATH)
                before = read_bytes(http_log)

                if name == "no inode left":
                    fillers = fill_inodes(d.log_dir)
                    repair = lambda: [os.unlink(f) for f in fillers]  # noqa: E731
                elif subprocess.run(["chattr", "+i", d.log_dir], capture_output=True).returncode == 0:
                    repair = lambda: run("chattr", "-i", d.log_dir)  # noqa: E731
                else:
                    self.skipTest("chattr +i is not supported here")
                for _ in range(40):  # well past the size limit
                    self.assertEqual(self.get(LONG_PATH).status_code, 404)
                self.assertTrue(d.running())
                now = read_bytes(http_log)
                self.assertEqual(now[:len(before)], before, "the current file was cut")
                self.assertLessEqual(len(now), 1 << 20)
                self.assertNotIn("http.1.log", d.log_files())

                repair()
                time.sleep(RETRY)
                self.assertEqual(self.get("/api/status").status_code, 200)
                self.assertEqual(read_bytes(os.path.join(d.log_dir, "http.1.log"))[:len(before)], before)
                self.assertRegex(d.log("http").splitlines()[0],
                                 r"\[warning\] http - \d+ log lines were lost while %s could not be written" % re.escape(http_log))
                self.assertIn("HTTP GET /api/status", d.log("http"))
                d.close()

    # -- storage -------------------------------------------------------------

    def test_failed_import_says_so_in_the_logs(self):
        d = self.daemon()
        mount_tmpfs(self, d.storage_dir, "size=8m,nr_inodes=64")
        self.start(d)
        envelope = self.get(CREDENTIALS).json()
        store = self.store_path(d)
        stored = read_bytes(store)

        # One inode left: the new content's temporary file takes it, and the
        # kept copy of the old store finds none.
        fillers = fill_inodes(d.storage_dir)
        os.unlink(fillers.pop())
        r = requests.put(self.base + CREDENTIALS + "?force=true", data=json.dumps(envelope),
                         headers={"Content-Type": "application/json"}, timeout=10)
        self.assertEqual(r.status_code, 500, r.text)
        self.assertEqual(r.json()["error"], "STORAGE_WRITE_FAILED")
        self.assertEqual(d.wait_exit(10), 1)
        self.assertEqual(read_bytes(store), stored)

        errors = d.log("error")
        self.assertRegex(errors, r"\[error\] matter - MatterCommissioner: fabric credentials import into %s failed: "
                         r"link\(%s\.replaced-\d{8}T\d{6}Z\): No space left on device" % (re.escape(store), re.escape(store)))
        general = d.log("general")
        self.assertIn("Fabric credentials operation failed, exiting with 1 so the service restarts", general)
        self.assertNotIn("applied, exiting with 1", general)
        self.assertIn("Fabric credentials operation failed, exiting with 1", errors)

    def test_unreadable_store_names_the_file_and_the_error(self):
        d = self.daemon()
        store = self.store_path(d)
        image = LoopImage(self, d.storage_dir)
        cases = [("a directory in its place", lambda: os.makedirs(store),
                  r"MatterCommissioner: PersistentStorage::Init\(\) failed: .*Persisted storage failed "
                  r"\(read\(%s\): Is a directory\)" % re.escape(store)),
                 # The storage folder's own write test is the first to meet the dead medium.
                 ("its medium shut down", image.shut_down,
                  r"Matter storage directory %s is not writable: Input/output error"
                  % re.escape(os.path.dirname(store)))]
        for name, breakStore, line in cases:
            with self.subTest(name):
                breakStore()
                for f in (d._stdout, d._stderr):
                    if f:
                        f.close()
                d.start()
                self.assertEqual(d.wait_exit(20), 1)
                # Directory choices are made before the log files open: those lines are on the console.
                self.assertRegex(d.log("error") + d.stdout() + d.stderr(), line)

    def test_start_on_a_full_disk(self):
        d = self.daemon()
        mount_tmpfs(self, d.storage_dir, "size=2m")
        self.start(d)
        identity = self.get("/api/v1/fabric/status").json()["identity"]
        self.assertEqual(d.stop(), -signal.SIGTERM)
        store = self.store_path(d)
        stored = read_bytes(store)

        filler = fill_space(d.storage_dir)
        self.restart(d)
        self.assertEqual(self.get("/api/v1/fabric/status").json()["identity"], identity)
        self.assertEqual(self.get(CREDENTIALS).json()["identity"], identity)
        self.assertIn("Matter storage directory %s takes no new data (No space left on device); starting on the store it holds"
                      % os.path.dirname(store), d.stdout() + d.stderr())
        self.assertRegex(d.log("error"), r"MatterCommissioner: cannot write f/1/n to the storage file %s \(write\(%s\.write-test\): "
                         r"No space left on device\); starting on the stored fabric" % (re.escape(store), re.escape(store)))
        self.assertEqual(d.stop(), -signal.SIGTERM)
        self.assertEqual(read_bytes(store), stored)
        self.assertEqual([n for n in os.listdir(os.path.dirname(store)) if n != STORE_NAME], [])

        # With room again the start writes as always.
        os.unlink(filler)
        self.restart(d)
        self.assertEqual(self.get("/api/v1/fabric/status").json()["identity"], identity)
        self.assertNotEqual(read_store(store)["f/1/n"], read_store_text(stored)["f/1/n"])

    def test_first_start_on_a_full_disk_ends_naming_the_file(self):
        d = self.daemon()
        mount_tmpfs(self, d.storage_dir, "size=1m")
        os.makedirs(os.path.join(d.storage_dir, "cred"))
        fill_space(d.storage_dir)
        d.start()
        self.assertEqual(d.wait_exit(20), 1)
        store = self.store_path(d)
        self.assertRegex(d.log("error"), r"MatterCommissioner: PersistentStorage::Init\(\) failed: .*Persisted storage failed "
                         r"\(\w+\(%s\.write-test\): No space left on device\)" % re.escape(store))
        self.assertFalse(os.path.exists(store + ".write-test"))


def read_store_text(data):
    entries = {}
    for line in data.decode("ascii").splitlines():
        if "=" in line:
            key, value = line.split("=", 1)
            entries[key.strip()] = value.strip()
    return entries


if __name__ == "__main__":
    unittest.main()
