#!/usr/bin/env python3
"""A fleet over real SSH (tools/fleet/fleet.py): four hosts on this machine,
each an OpenSSH server on its own loopback address inside its own mount,
UTS and PID namespaces, rolled out with deploy/ansible/site.yml by
ansible-playbook with a throw-away key. One host cannot reach the package
server: it fails at the check before the installation (exit status 3) with
nothing changed, and the play names it; the others install. A second play
changes nothing; a changed answer on one host installs that host again and
no other; check mode says what would change and changes nothing. The
passwords, from a file encrypted with ansible-vault, stand in no command
line, output or log. In the end no namespace, process or mount of the fleet
is left.

Usage: test_fleet.py SOURCE_DIR BINARY_DIR TEST_PROGRAM
(TEST_PROGRAM: the program with a test's settings, tests/fixtures/unattended.)
Needs root, unshare, sshd and ansible-playbook, and a machine that lets root
make namespaces and overlays; skipped without them (exit status 77).
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

SOURCE, BINARY, TEST_PROGRAM = (sys.argv.pop(1) for _ in range(3)) if len(sys.argv) > 3 else (None,) * 3
sys.path.insert(0, os.path.join(SOURCE or ".", "tools", "fleet"))
import fleet as F  # noqa: E402

DEMO = os.path.join(SOURCE or ".", "tools", "demo")
ANSWERS = dict(F.DEMO_ANSWERS, netmask="255.255.255.0")
MISSING = [tool for tool in ("unshare", "ansible-playbook", "ansible-vault", "ssh-keygen", "/usr/sbin/sshd")
           if shutil.which(tool) is None]


def namespaces_allowed():
    """Whether root may make the namespaces and overlays of a host here (a
    container without CAP_SYS_ADMIN may not)."""
    probe = tempfile.mkdtemp(prefix="tevro-fleet-probe-")
    try:
        for name in ("upper", "work", "lower", "merged"):
            os.mkdir(os.path.join(probe, name))
        return subprocess.run(
            ["unshare", "--mount", "--uts", "--pid", "--fork", "--kill-child", "--mount-proc", "sh", "-c",
             "mount --make-rprivate / && hostname probe.example.org && mount -t overlay overlay -o "
             "lowerdir=%s/lower,upperdir=%s/upper,workdir=%s/work %s/merged" % ((probe,) * 4)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    finally:
        shutil.rmtree(probe, ignore_errors=True)


def sh(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


class SecretWatch:
    """Samples every process's argument list while a play runs, and the
    environment of every process but tevro-corvane's (which is handed the
    passwords in its environment), for the secrets."""

    def __init__(self, secrets):
        self.secrets = [s.encode() for s in secrets]
        self.leaks = set()
        self.running = False

    def __enter__(self):
        self.running = True
        self.thread = threading.Thread(target=self.sample)
        self.thread.start()
        return self

    def __exit__(self, *error):
        self.running = False
        self.thread.join()

    def sample(self):
        while self.running:
            for pid in os.listdir("/proc"):
                if not pid.isdigit():
                    continue
                try:
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        words = f.read()
                    program = words.split(b"\0")[0]
                    variables = b""
                    if program and not program.endswith(b"/bin/tevro-corvane"):
                        with open("/proc/%s/environ" % pid, "rb") as f:
                            variables = f.read()
                        # Read again: a process that became tevro-corvane
                        # between the two reads (an exec just then) shows
                        # the passwords it is handed.
                        with open("/proc/%s/cmdline" % pid, "rb") as f:
                            again = f.read().split(b"\0")[0]
                        if not again or again.endswith(b"/bin/tevro-corvane"):
                            variables = b""
                except OSError:
                    continue
                for secret in self.secrets:
                    if secret in words:
                        self.leaks.add("arguments of %s: %r" % (pid, words))
                    if secret in variables:
                        self.leaks.add("environment of %s (%r)" % (pid, program))


@unittest.skipUnless(os.geteuid() == 0, "needs root: namespaces, OpenSSH servers and root's logins")
@unittest.skipIf(MISSING, "missing: %s" % " ".join(MISSING))
class Fleet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not namespaces_allowed():
            raise unittest.SkipTest("root may not make mount, UTS and PID namespaces or overlays here")
        cls.dir = tempfile.mkdtemp(prefix="tevro-fleet-")
        cls.fleet = None
        try:
            cls.prepare()
        except BaseException:
            if cls.fleet is not None:
                cls.fleet.stop()
            shutil.rmtree(cls.dir, ignore_errors=True)
            raise

    @classmethod
    def prepare(cls):
        serve = os.path.join(cls.dir, "serve")
        os.makedirs(os.path.join(serve, "v43"))
        os.makedirs(os.path.join(serve, "interp"))
        sh("sh", os.path.join(DEMO, "make-package.sh"), os.path.join(serve, "v43"), "4.3.1.6-1", "success",
           "--archive-only")
        sh("sh", os.path.join(DEMO, "make-interpreter.sh"), os.path.join(serve, "interp"), "4.3.1.2")
        sh("sh", os.path.join(DEMO, "signing.sh"), "sign-tree",
           os.path.join(BINARY, "demo", "signing", "signing-key.gpg"), serve)
        # The delivered tree with the program of a test's settings, which
        # names the package server by its name: each host resolves it itself.
        cls.tree = os.path.join(cls.dir, "tree")
        shutil.copytree(os.path.join(BINARY, "stage"), cls.tree, symlinks=True)
        for package in glob.glob(os.path.join(cls.tree, "l-tevro-server_*")):
            shutil.rmtree(package)
        sh("sh", os.path.join(DEMO, "make-package.sh"), cls.tree, "4.3.1.5-1", "success", "--dir-only")
        program = os.path.join(cls.tree, "bin", "tevro-corvane")
        os.unlink(program)
        # Without its debugging sections: a quarter of the size to copy.
        if subprocess.run(["strip", "--strip-debug", "-o", program, TEST_PROGRAM]).returncode != 0:
            shutil.copy2(TEST_PROGRAM, program)
        cls.admin = "Adm1n-" + os.urandom(8).hex()
        cls.ucs = "Ucs-" + os.urandom(8).hex()
        cls.fleet = F.Fleet(os.path.join(cls.dir, "work"), 4, unreachable={3})
        https, http = cls.fleet.start_server(serve)
        name = F.PACKAGE_SERVER_NAME
        F.write(os.path.join(cls.tree, "bin", "test-settings"),
                "PackageServerUrl43=%s:%d/v43/\nPackageServerUrl42=%s:%d/v43/\n"
                "ScriptInterpreterUrl=http://%s:%d/interp/\n" % (name, https, name, https, name, http), 0o644)
        cls.fleet.start()
        cls.namespaces = cls.fleet.namespaces()
        cls.inventory = os.path.join(cls.dir, "inventory.yml")
        vault_password = os.path.join(cls.dir, "vault-password")
        F.write(vault_password, "fleet test vault\n", 0o600)
        secrets = os.path.join(cls.dir, "group_vars", "tevro_servers", "vault.yml")
        os.makedirs(os.path.dirname(secrets))
        F.write(secrets, "tevro_admin_password: \"%s\"\ntevro_ucs_password: \"%s\"\n" % (cls.admin, cls.ucs), 0o600)
        sh("ansible-vault", "encrypt", "--vault-password-file", vault_password, secrets)
        cls.vault = ["--vault-password-file", vault_password]

    @classmethod
    def tearDownClass(cls):
        cls.fleet.stop()
        left = F.processes_in(cls.namespaces)
        with open("/proc/self/mountinfo") as mounts:
            mounted = [line for line in mounts if cls.dir in line]
        lingering = []
        for pid in os.listdir("/proc"):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if cls.dir.encode() in f.read():
                        lingering.append(pid)
            except OSError:
                pass
        shutil.rmtree(cls.dir, ignore_errors=True)
        # Checked here, after everything was stopped and removed.
        assert len(cls.namespaces) == 4, cls.namespaces
        assert not left, "processes left in the hosts' namespaces: %s" % left
        assert not mounted, "mounts left: %s" % mounted
        assert not lingering, "processes of the fleet left: %s" % lingering

    def play(self, host_answers=None, arguments=()):
        self.fleet.inventory(self.inventory, self.tree, ANSWERS, host_answers)
        with SecretWatch([self.admin, self.ucs]) as watch:
            status, output, _ = self.fleet.play(self.inventory, self.vault + list(arguments))
        self.assertEqual(watch.leaks, set())
        for secret in (self.admin, self.ucs):
            self.assertNotIn(secret, output)
        return status, output, F.recap(output)

    def host_file(self, index, inside):
        return self.fleet.hosts[index].path(inside)

    def script_runs(self, index):
        try:
            with open(self.host_file(index, "/var/log/tevro-corvane-l-tevro-server.log")) as log:
                return log.read().count("run: -batch")
        except OSError:
            return 0

    def summary_line(self, output, index):
        match = re.search(r'"%s: ([^"]*)"' % re.escape(self.fleet.hosts[index].name), output)
        return match.group(1) if match else None

    def test_rollout(self):
        names = [host.name for host in self.fleet.hosts]
        properties = "/opt/tevro-corvane/downloaded_l-tevro-server_4.3.1.6-1/CLIENT_DATA/properties.conf"

        # The first play: three hosts install, the fourth fails at its check.
        status, output, recap = self.play()
        self.assertEqual(status, 2, output)
        for index in range(3):
            self.assertEqual(recap[names[index]]["failed"], 0, output)
            self.assertEqual(self.summary_line(output, index),
                             "installed tevro 4.3 (downloaded_l-tevro-server_4.3.1.6-1)", output)
            with open(self.host_file(index, properties)) as f:
                written = f.read()
            self.assertIn("\nmyipname=%s\n" % names[index], written)
            # The script was handed the vault's password; it is gone from the
            # answers once the script has ended.
            self.assertIn("\ntevro_admin_user_password=\n", written)
            with open(self.host_file(index, "/var/log/tevro-corvane-l-tevro-server.log")) as f:
                self.assertIn("tevro_admin_user_password = (set)", f.read())
            with open(self.host_file(index, "/var/lib/tevro-corvane/state")) as f:
                self.assertIn("\nverdict=success\n", f.read())
            self.assertEqual(self.script_runs(index), 1)
        self.assertEqual(recap[names[3]]["failed"], 1, output)
        self.assertRegex(self.summary_line(output, 3),
                         r"^failed at the check package-server before the installation \(exit status 3, nothing "
                         r"changed\): https://%s:\d+/v43/ cannot be reached\.$" % re.escape(F.PACKAGE_SERVER_NAME))
        self.assertIn("fatal: [%s]: FAILED!" % names[3], output)
        # Nothing changed on it: no answers written, no download, no record,
        # no script run, no interpreter.
        self.assertEqual(glob.glob(self.host_file(3, "/opt/tevro-corvane") + "/**/properties.conf", recursive=True),
                         [])
        self.assertEqual(glob.glob(self.host_file(3, "/opt/tevro-corvane/downloaded_*")), [])
        self.assertFalse(os.path.exists(self.host_file(3, "/var/lib/tevro-corvane")))
        self.assertEqual(self.script_runs(3), 0)
        self.assertEqual(glob.glob(self.host_file(3, "/root/tevro-script.*")), [])
        # Each host ran on its own: its own name, its own log in its own /tmp.
        for index in range(4):
            with open(self.host_file(index, "/tmp/tevro_corvane.log")) as f:
                log = f.read()
            self.assertIn("Check host name: passed (%s is a valid DNS hostname)" % names[index], log)
            for secret in (self.admin, self.ucs):
                self.assertNotIn(secret, log)
            with open(self.host_file(index, "/root/tevro-answers.conf")) as f:
                answers = f.read()
            self.assertIn("\nmyipname=%s\n" % names[index], answers)
            self.assertNotIn(self.admin, answers)

        # The second play changes nothing.
        status, output, recap = self.play()
        self.assertEqual(status, 2, output)
        for index in range(4):
            self.assertEqual(recap[names[index]]["changed"], 0, output)
        for index in range(3):
            self.assertRegex(self.summary_line(output, index),
                             r"^unchanged: tevro 4\.3 is installed with these answers", output)
            self.assertEqual(self.script_runs(index), 1)
        self.assertEqual(recap[names[3]]["failed"], 1, output)

        # A changed answer on the second host installs it again, and only it.
        status, output, recap = self.play({1: {"gateway": "127.0.0.1"}})
        self.assertEqual([recap[name]["changed"] for name in names], [0, 1, 0, 0], output)
        self.assertEqual([self.script_runs(index) for index in range(4)], [1, 2, 1, 0])
        with open(self.host_file(1, properties)) as f:
            self.assertIn("\ngateway=127.0.0.1\n", f.read())

        # Check mode: another answer on the third host would change it; nothing
        # runs, and its answers file stays as it was.
        with open(self.host_file(2, "/root/tevro-answers.conf")) as f:
            before = f.read()
        status, output, recap = self.play({1: {"gateway": "127.0.0.1"}, 2: {"nameserver": "127.0.0.1"}},
                                          ["--check"])
        self.assertEqual([recap[name]["changed"] for name in names[:3]], [0, 0, 1], output)
        self.assertRegex(self.summary_line(output, 2), r"^every check passed; an installation would run: the answers "
                                                       r"differ", output)
        self.assertRegex(self.summary_line(output, 0), r"^every check passed; an installation would change nothing")
        self.assertEqual(recap[names[3]]["failed"], 1, output)
        self.assertEqual([self.script_runs(index) for index in range(4)], [1, 2, 1, 0])
        with open(self.host_file(2, "/root/tevro-answers.conf")) as f:
            self.assertEqual(f.read(), before)


if __name__ == "__main__":
    # ctest shows a test that could not run here as skipped (exit status 77).
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped and len(result.skipped) == result.testsRun or result.testsRun == 0 else 0)
