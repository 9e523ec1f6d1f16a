#!/usr/bin/python3
"""A fleet of tevro-servers-to-be on this machine, reached over real SSH.

Each host is an OpenSSH server (Debian's openssh-server) on a loopback
address of its own (127.0.0.N: Linux answers the whole of 127.0.0.0/8 on the
loopback device, so no address is added) inside mount, UTS and PID
namespaces of its own (unshare, tools/fleet/host.sh): its own host name,
/etc, /var/lib and /var/cache through overlays, its own /root, /var/log, /opt,
/tmp and /run. Runs on two hosts cannot see each other's files, logs, records or
locks. Ansible (ansible-core) reaches them as root with a throw-away key and
the hosts' throw-away host keys; the package server (tools/demo/serve.py) is
"packages.fleet.example.org" on 127.0.0.1, which each host's /etc/hosts
names, except a host made to lack the name: it cannot reach the server.

Needs root. Everything is made below one work directory and removed with
it; stop() ends every process and namespace the fleet made.

As a program (the demo of tools/run.sh --fleet):
  fleet.py demo --tree STAGE --serve DIR --work DIR [--hosts 4] [--unreachable 1]
            [--https-port N --http-port N]
  fleet.py bench --tree STAGE --serve DIR --work DIR
The library is used by tests/test_fleet.py; tools/run.sh --fleet runs the
demo and tools/bench-fleet.sh the benchmark, each with the program of
tools/fleet/build.sh, whose package servers are the fleet's by name.
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
PACKAGE_SERVER_NAME = "packages.fleet.example.org"
FLEET_DOMAIN = "fleet.example.org"
# The first host's loopback address is 127.0.0.FIRST_ADDRESS.
FIRST_ADDRESS = 11


def end_with_this_process():
    """In a child before it runs: SIGKILL when the process that started it
    ends, however it ends. A host's first process has the same from unshare
    (--kill-child), so a fleet never outlives the program that made it."""
    import ctypes
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def free_port(address):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind((address, 0))
        return probe.getsockname()[1]


def run(command, **options):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True, **options).stdout


def mount_namespace(pid):
    """The inode of a process's mount namespace, or None when it is gone."""
    try:
        return os.stat("/proc/%d/ns/mnt" % pid).st_ino
    except OSError:
        return None


def processes_in(namespaces):
    """The process ids of every process in one of these mount namespaces."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and mount_namespace(int(entry)) in namespaces:
            found.append(int(entry))
    return found


class Host:
    def __init__(self, fleet, index, reaches_server=True):
        self.index = index
        self.name = "fleet-%d.%s" % (index + 1, FLEET_DOMAIN)
        self.short = "fleet-%d" % (index + 1)
        self.address = "127.0.0.%d" % (FIRST_ADDRESS + index)
        self.port = free_port(self.address)
        self.dir = os.path.join(fleet.work, "hosts", self.short)
        self.reaches_server = reaches_server
        self.process = None
        self.namespace = None
        self.fleet = fleet

    # What the host sees as its own, from outside.
    def path(self, inside):
        """Where a file the host sees at `inside` lies on this machine."""
        for mount, below in (("/root", "root"), ("/var/log", "log"), ("/opt", "opt"), ("/tmp", "tmp")):
            if inside == mount or inside.startswith(mount + "/"):
                return os.path.join(self.dir, below, os.path.relpath(inside, mount))
        for mount, below in (("/etc", "etc.upper"), ("/var/lib", "varlib.upper"), ("/var/cache", "varcache.upper")):
            if inside == mount or inside.startswith(mount + "/"):
                return os.path.join(self.dir, below, os.path.relpath(inside, mount))
        raise ValueError("%s is the machine's own" % inside)

    def prepare(self):
        for below in ("root", "log", "opt", "etc.upper", "etc.work", "varlib.upper", "varlib.work", "varcache.upper",
                      "varcache.work"):
            os.makedirs(os.path.join(self.dir, below), mode=0o700)
        os.makedirs(os.path.join(self.dir, "tmp"))
        os.chmod(os.path.join(self.dir, "tmp"), 0o1777)
        os.chmod(os.path.join(self.dir, "root"), 0o700)
        os.chmod(os.path.join(self.dir, "opt"), 0o755)
        os.chmod(os.path.join(self.dir, "log"), 0o755)
        etc = os.path.join(self.dir, "etc.upper")
        hosts = ["127.0.0.1 localhost", "%s %s %s" % (self.address, self.name, self.short)]
        if self.reaches_server:
            hosts.append("127.0.0.1 %s" % PACKAGE_SERVER_NAME)
        write(os.path.join(etc, "hosts"), "\n".join(hosts) + "\n", 0o644)
        write(os.path.join(etc, "hostname"), self.name + "\n", 0o644)
        # Names from /etc/hosts only: no host waits for a name server.
        write(os.path.join(etc, "nsswitch.conf"), "passwd: files\ngroup: files\nshadow: files\nhosts: files\n",
              0o644)
        ssh = os.path.join(etc, "ssh")
        os.makedirs(ssh, mode=0o755)
        key = os.path.join(ssh, "fleet_host_ed25519_key")
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", self.name, "-f", key])
        write(os.path.join(ssh, "sshd_config.fleet"), "\n".join([
            "HostKey /etc/ssh/fleet_host_ed25519_key",
            "PidFile none",
            "PermitRootLogin prohibit-password",
            "PubkeyAuthentication yes",
            "PasswordAuthentication no",
            "KbdInteractiveAuthentication no",
            "UsePAM no",
            "AuthorizedKeysFile /root/.ssh/authorized_keys",
            "PrintMotd no",
            "UseDNS no",
            "MaxStartups 64",
            "Subsystem sftp internal-sftp",
            "",
        ]), 0o644)
        with open(key + ".pub") as public:
            self.host_key = public.read().split()[:2]
        os.makedirs(os.path.join(self.dir, "root", ".ssh"), mode=0o700)
        shutil.copy(self.fleet.client_key + ".pub", os.path.join(self.dir, "root", ".ssh", "authorized_keys"))
        # The package server's certificate authority, for wget.
        tevro = os.path.join(etc, "tevro-fleet")
        os.makedirs(tevro, mode=0o755)
        shutil.copy(self.fleet.ca, os.path.join(tevro, "ca.pem"))
        write(os.path.join(tevro, "wgetrc"), "ca_certificate=/etc/tevro-fleet/ca.pem\n", 0o644)

    def start(self):
        log = open(os.path.join(self.fleet.work, "%s-sshd.log" % self.short), "w")
        self.process = subprocess.Popen(
            ["unshare", "--mount", "--uts", "--pid", "--fork", "--kill-child", "--mount-proc",
             "sh", os.path.join(HERE, "host.sh"), self.dir, self.name, self.address, str(self.port)],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, start_new_session=True,
            preexec_fn=end_with_this_process)
        log.close()

    def wait_ready(self, deadline):
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("%s ended: %s" % (self.name, self.log()))
            try:
                with socket.create_connection((self.address, self.port), timeout=1) as connection:
                    if connection.recv(4).startswith(b"SSH-"):
                        self.namespace = self.own_namespace()
                        return
            except OSError:
                pass
            time.sleep(0.05)
        raise RuntimeError("%s did not answer: %s" % (self.name, self.log()))

    def own_namespace(self):
        """The mount namespace of the host's first process (unshare's child)."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            if parent == self.process.pid:
                return mount_namespace(int(entry))
        return None

    def log(self):
        try:
            with open(os.path.join(self.fleet.work, "%s-sshd.log" % self.short)) as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            # unshare hands the end on (--kill-child): the host's first process
            # dies, and with it every process of its namespace.
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process = None


def write(path, text, mode):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


class Fleet:
    """`count` hosts; those whose index is in `unreachable` lack the package
    server's name."""

    def __init__(self, work, count, unreachable=()):
        self.work = os.path.abspath(work)
        os.makedirs(self.work, exist_ok=True)
        self.server = None
        self.https_port = self.http_port = None
        self.client_key = os.path.join(self.work, "ssh", "id_ed25519")
        self.known_hosts = os.path.join(self.work, "ssh", "known_hosts")
        self.control = os.path.join(self.work, "cp")
        self.ca = os.path.join(self.work, "certs", "ca.pem")
        self.hosts = [Host(self, i, i not in unreachable) for i in range(count)]

    # --- the package server -------------------------------------------------
    def start_server(self, root, https_port=0, http_port=0):
        certs = os.path.join(self.work, "certs")
        run(["sh", os.path.join(SOURCE, "tools", "demo", "make-certs.sh"), certs, PACKAGE_SERVER_NAME])
        self.server_log = open(os.path.join(self.work, "serve.log"), "w")
        self.server = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE, "tools", "demo", "serve.py"), "--root", root,
             "--cert", os.path.join(certs, "server.pem"), "--key", os.path.join(certs, "server.key"),
             "--https-port", str(https_port), "--http-port", str(http_port)],
            stdout=subprocess.PIPE, stderr=self.server_log, universal_newlines=True, preexec_fn=end_with_this_process)
        line = self.server.stdout.readline()
        ports = dict(part.split("=") for part in line.split())
        self.https_port, self.http_port = int(ports["https"]), int(ports["http"])
        return self.https_port, self.http_port

    # --- the hosts ----------------------------------------------------------
    def start(self):
        os.makedirs(os.path.dirname(self.client_key), mode=0o700, exist_ok=True)
        os.makedirs(self.control, mode=0o700, exist_ok=True)
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "tevro fleet", "-f", self.client_key])
        for host in self.hosts:
            host.prepare()
        with open(self.known_hosts, "w") as known:
            for host in self.hosts:
                known.write("[%s]:%d %s %s\n" % (host.address, host.port, host.host_key[0], host.host_key[1]))
        for host in self.hosts:
            host.start()
        deadline = time.monotonic() + 30
        for host in self.hosts:
            host.wait_ready(deadline)

    def namespaces(self):
        return {host.namespace for host in self.hosts if host.namespace is not None}

    def stop(self):
        """Ends the SSH connections Ansible kept, every host with all its
        processes, and the package server."""
        if os.path.isdir(self.control):
            for socket_name in os.listdir(self.control):
                subprocess.run(["ssh", "-o", "ControlPath=" + os.path.join(self.control, socket_name), "-O", "exit",
                                "fleet"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for host in self.hosts:
            host.stop()
        if self.server is not None:
            self.server.terminate()
            try:
                self.server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
            self.server.stdout.close()
            self.server_log.close()
            self.server = None

    # --- Ansible ------------------------------------------------------------
    def ssh_arguments(self):
        return " ".join([
            "-o UserKnownHostsFile=" + self.known_hosts, "-o StrictHostKeyChecking=yes", "-o IdentitiesOnly=yes",
            "-o BatchMode=yes"])

    def inventory(self, path, tree, common_answers, host_answers=None, extra_vars=None):
        """Writes the inventory: every host with its address, port and
        answers (the group's overridden by host_answers[index])."""
        host_answers = host_answers or {}
        lines = [
            "# The fleet of tools/fleet/fleet.py: each host an OpenSSH server on a",
            "# loopback address of its own, in namespaces of its own.",
            "tevro_servers:",
            "  vars:",
            "    ansible_user: root",
            "    ansible_ssh_private_key_file: %s" % self.client_key,
            "    ansible_ssh_common_args: \"%s\"" % self.ssh_arguments(),
            "    ansible_python_interpreter: /usr/bin/python3",
            "    tevro_program_tree: %s" % tree,
            "    tevro_install_dir: /opt/tevro-corvane",
            "    tevro_wgetrc: /etc/tevro-fleet/wgetrc",
        ]
        for key, value in (extra_vars or {}).items():
            lines.append("    %s: %s" % (key, yaml_value(value)))
        lines.append("    tevro_common_answers:")
        for key, value in common_answers.items():
            lines.append("      %s: %s" % (key, yaml_value(value)))
        lines.append("  hosts:")
        for host in self.hosts:
            lines += ["    %s:" % host.name,
                      "      ansible_host: %s" % host.address,
                      "      ansible_port: %d" % host.port]
            answers = {"myipname": host.name, "myipnumber": host.address}
            answers.update(host_answers.get(host.index, {}))
            lines.append("      tevro_answers:")
            for key, value in answers.items():
                lines.append("        %s: %s" % (key, yaml_value(value)))
        write(path, "\n".join(lines) + "\n", 0o600)

    def environment(self):
        environment = dict(os.environ)
        environment.update({
            "ANSIBLE_HOME": os.path.join(self.work, "ansible"),
            "ANSIBLE_LOCAL_TEMP": os.path.join(self.work, "ansible", "tmp"),
            "ANSIBLE_SSH_CONTROL_PATH_DIR": self.control,
            "ANSIBLE_SSH_ARGS": "-o ControlMaster=auto -o ControlPersist=60s",
            "ANSIBLE_HOST_KEY_CHECKING": "True",
            "ANSIBLE_NOCOLOR": "1",
            "ANSIBLE_FORKS": "10",
            "ANSIBLE_PIPELINING": "True",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
        })
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TEVRO_PASSWORD", "TEVRO_ADMIN_PASSWORD",
                     "TEVRO_UCS_PASSWORD"):
            environment.pop(name, None)
        return environment

    def play(self, inventory, arguments=(), echo=False):
        """Runs site.yml against the inventory; (exit status, output, seconds)."""
        started = time.monotonic()
        command = ["ansible-playbook", "-i", inventory, os.path.join(SOURCE, "deploy", "ansible", "site.yml")]
        command += list(arguments)
        if echo:
            process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                       universal_newlines=True, env=self.environment(), cwd=self.work)
            lines = []
            for line in process.stdout:
                sys.stdout.write(line)
                sys.stdout.flush()
                lines.append(line)
            process.wait()
            return process.returncode, "".join(lines), time.monotonic() - started
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True,
                              env=self.environment(), cwd=self.work)
        return done.returncode, done.stdout, time.monotonic() - started


def yaml_value(value):
    if value is True:
        return "true"
    if value is False:
        return "false"
    if value is None:
        return "null"
    return "\"%s\"" % str(value).replace("\\", "\\\\").replace("\"", "\\\"")


def recap(output):
    """The play's recap: host -> {ok, changed, failed, ...} as numbers."""
    hosts = {}
    seen = False
    for line in output.splitlines():
        if line.startswith("PLAY RECAP"):
            seen = True
            continue
        if seen and ":" in line and "=" in line:
            name, _, counts = line.partition(":")
            hosts[name.strip()] = {k: int(v) for k, v in (p.split("=") for p in counts.split())}
    return hosts


# --- the demo and the benchmark ------------------------------------------------

DEMO_ANSWERS = {
    "setup_type": "custom",
    # No package-manager steps on this machine (each host would run apt).
    "distribution": "OracleServer 8.9",
    "language": "en",
    "repo_kind": "stable",
    "install_and_configure_dhcp": False,
}


def secrets_file(work):
    """The admin password of the demo, in a file encrypted with a throw-away
    vault password."""
    vault_password = os.path.join(work, "vault-password")
    write(vault_password, "fleet demo vault\n", 0o600)
    secrets = os.path.join(work, "secrets.yml")
    write(secrets, "tevro_admin_password: \"%s\"\n" % os.urandom(12).hex(), 0o600)
    run(["ansible-vault", "encrypt", "--vault-password-file", vault_password, secrets])
    return ["-e", "@" + secrets, "--vault-password-file", vault_password]


def demo(args):
    fleet = Fleet(args.work, args.hosts, unreachable=set(range(args.hosts - args.unreachable, args.hosts)))
    try:
        fleet.start_server(args.serve, args.https_port, args.http_port)
        fleet.start()
        print("The fleet: %d hosts, each an OpenSSH server in namespaces of its own:" % args.hosts)
        for host in fleet.hosts:
            print("  %s on %s:%d%s" % (host.name, host.address, host.port,
                                       "" if host.reaches_server else " (cannot reach the package server)"))
        inventory = os.path.join(fleet.work, "inventory.yml")
        fleet.inventory(inventory, args.tree, DEMO_ANSWERS)
        print("Inventory: %s" % inventory)
        vault = secrets_file(fleet.work)
        status = 0
        for title, extra in (("First play: install every host", []),
                             ("Second play: nothing changed, so nothing is installed", []),
                             ("Check mode, with another answer for %s" % fleet.hosts[0].name, ["--check"])):
            if extra == ["--check"]:
                fleet.inventory(inventory, args.tree, DEMO_ANSWERS, {0: {"gateway": "127.0.0.1"}})
            print("\n=== %s" % title)
            status, _, seconds = fleet.play(inventory, vault + extra, echo=True)
            print("=== %s: exit status %d, %.1f s" % (title, status, seconds))
        return 0
    finally:
        fleet.stop()


def bench(args):
    """Wall time of the first play (everything installed) and of the second
    (nothing to do) on one host and on four hosts, each on a fresh fleet;
    the best of `args.rounds` rounds."""
    figures = {}
    for count in (1, 4):
        for round_number in range(args.rounds):
            work = os.path.join(args.work, "hosts-%d-%d" % (count, round_number))
            fleet = Fleet(work, count)
            try:
                fleet.start_server(args.serve, args.https_port, args.http_port)
                fleet.start()
                inventory = os.path.join(fleet.work, "inventory.yml")
                fleet.inventory(inventory, args.tree, DEMO_ANSWERS)
                vault = secrets_file(fleet.work)
                for play in ("install", "again"):
                    status, output, seconds = fleet.play(inventory, vault)
                    if status != 0:
                        print(output)
                        raise RuntimeError("the play on %d hosts failed" % count)
                    key = (play, count)
                    figures[key] = min(figures.get(key, seconds), seconds)
                    print("fleet of %d, round %d, %s: %.1f s" % (count, round_number + 1, play, seconds), flush=True)
            finally:
                fleet.stop()
                shutil.rmtree(work, ignore_errors=True)
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["demo", "bench"])
    parser.add_argument("--tree", required=True, help="the delivered program tree to roll out")
    parser.add_argument("--serve", required=True, help="what the package server serves")
    parser.add_argument("--work", required=True, help="a directory of the fleet's own (removed at the end)")
    parser.add_argument("--hosts", type=int, default=4)
    parser.add_argument("--unreachable", type=int, default=1, help="hosts that cannot reach the package server")
    parser.add_argument("--https-port", type=int, default=0)
    parser.add_argument("--http-port", type=int, default=0)
    parser.add_argument("--rounds", type=int, default=3, help="bench: rounds, the best of them counts")
    args = parser.parse_args()
    args.tree, args.serve, args.work = (os.path.abspath(p) for p in (args.tree, args.serve, args.work))
    if os.geteuid() != 0:
        print("fleet.py: the fleet needs root (namespaces, OpenSSH servers, root's logins)", file=sys.stderr)
        return 1
    if os.path.exists(args.work):
        print("fleet.py: %s exists already; the fleet makes it anew" % args.work, file=sys.stderr)
        return 1
    try:
        if args.mode == "demo":
            return demo(args)
        figures = bench(args)
        for play, title in (("install", "first play, every host installs"),
                            ("again", "second play, nothing to do")):
            one, four = figures[(play, 1)], figures[(play, 4)]
            print("fleet, %s: 1 host %.1f s, 4 hosts %.1f s, 4 hosts / 1 host = %.2f (goal: under 1.5)"
                  % (title, one, four, four / one))
        return 0
    finally:
        shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
