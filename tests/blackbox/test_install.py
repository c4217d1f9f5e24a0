"""`cmake --install` of the build tree into a staging folder (DESTDIR): the
daemon and its service files land where the systemd unit expects them."""

import os
import shutil
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ.get("TAVRU_BUILD_DIR", "")
SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
NAME = "tavru-matter-controller"


def install(destdir, prefix):
    r = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], env=dict(os.environ, DESTDIR=destdir),
                       capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        raise AssertionError("cmake --install failed:\n" + r.stdout + r.stderr)
    return r.stdout


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class InstallTest(unittest.TestCase):
    def setUp(self):
        if not BUILD_DIR or not os.path.isfile(os.path.join(BUILD_DIR, "cmake_install.cmake")):
            self.skipTest("TAVRU_BUILD_DIR does not name a configured build tree")
        if shutil.which("cmake") is None:
            self.skipTest("cmake is not installed")
        self.dir = tempfile.mkdtemp(prefix="tavru-install-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_usr_layout(self):
        root = self.dir
        install(root, "/usr")
        binary = root + "/usr/bin/" + NAME
        self.assertTrue(os.access(binary, os.X_OK))
        unit = read(root + "/usr/lib/systemd/system/" + NAME + ".service")
        self.assertEqual(unit, read(os.path.join(SOURCE_DIR, "packaging", NAME + ".service")))
        self.assertIn("ExecStart=/usr/bin/%s -c /etc/%s/config.json" % (NAME, NAME), unit)
        self.assertEqual(read(root + "/usr/lib/sysusers.d/" + NAME + ".conf"),
                         read(os.path.join(SOURCE_DIR, "packaging", NAME + ".sysusers")))
        config = root + "/etc/" + NAME + "/config.json"
        self.assertEqual(read(config), read(os.path.join(SOURCE_DIR, "packaging", "config.json")))
        self.assertTrue(os.path.isfile(root + "/usr/share/doc/" + NAME + "/README.md"))

        # The installed binary is the daemon: an unreadable configuration ends it with its reason.
        r = subprocess.run([binary, "-c", os.path.join(self.dir, "absent.json")], capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 1)
        self.assertIn("Failed to read config file", r.stderr)

        # A configuration the administrator changed survives a second install.
        with open(config, "w", encoding="utf-8") as f:
            f.write('{"log": {"level": "debug"}}\n')
        install(root, "/usr")
        self.assertEqual(read(config), '{"log": {"level": "debug"}}\n')

    def test_other_prefix(self):
        install(self.dir, "/opt/tavru")
        unit = read(self.dir + "/opt/tavru/lib/systemd/system/" + NAME + ".service")
        self.assertIn("ExecStart=/opt/tavru/bin/%s -c /opt/tavru/etc/%s/config.json" % (NAME, NAME), unit)
        self.assertTrue(os.access(self.dir + "/opt/tavru/bin/" + NAME, os.X_OK))
        self.assertTrue(os.path.isfile(self.dir + "/opt/tavru/etc/" + NAME + "/config.json"))


if __name__ == "__main__":
    unittest.main()
