#!/usr/bin/env python3
"""The delivered Debian package and tarball, as build-package.sh made them:
their names, fields, files, modes and contents, checked with Debian's own
tools (dpkg-deb, lintian, desktop-file-validate, appstreamcli).

Usage: test_package.py SOURCE_DIR PACKAGE_BUILD_DIR MAINTAINER [unittest arguments]
"""
import glob
import gzip
import hashlib
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest

SOURCE, BUILD, MAINTAINER = (os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2]), sys.argv[3])
del sys.argv[1:4]

TREE = "usr/lib/tevro-corvane"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def run(*command):
    return subprocess.run(list(command), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def only(pattern):
    found = glob.glob(os.path.join(BUILD, pattern))
    if len(found) != 1:
        raise AssertionError(f"expected one {pattern} in {BUILD} (made by the build target tevro_test_package), "
                             f"found {found}")
    return found[0]


def version_line(tree):
    """Mainversion-Subversion of a delivered tree's version.txt."""
    values = {}
    with open(os.path.join(tree, "version.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.partition(":")
            values[key.strip()] = value.strip()
    return values["Mainversion"] + "-" + values["Subversion"]


def listing(root):
    """{relative path: (kind, mode, link target or sha256)} of a tree."""
    entries = {}
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(directory, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, root)
            if stat.S_ISLNK(st.st_mode):
                entries[rel] = ("link", 0o777, os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                entries[rel] = ("dir", stat.S_IMODE(st.st_mode), None)
            else:
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                entries[rel] = ("file", stat.S_IMODE(st.st_mode), digest)
    return entries


def expected_package_files():
    """Every file and link the package must hold, computed from the sources."""
    po = [os.path.basename(p) for p in glob.glob(os.path.join(SOURCE, "locale", "*.po")) +
          glob.glob(os.path.join(SOURCE, "common", "TevroLinuxInstaller", "locale", "*.po"))]
    files = {f"{TREE}/bin/tevro-corvane", f"{TREE}/bin/tevrobeemix.png", f"{TREE}/bin/dialog-information.png",
             f"{TREE}/bin/tevrobeemix@2x.png", f"{TREE}/bin/dialog-information@2x.png",
             f"{TREE}/version.txt", f"{TREE}/installed-tree",
             f"{TREE}/l-tevro-server_4.3.1.5-1/CLIENT_DATA/setup.tevroscript",
             f"{TREE}/l-tevro-server_4.3.1.5-1/TEVRO/package.info",
             f"{TREE}/keys/tevro-corvane-keyring.gpg",
             "usr/bin/tevro-corvane",
             "usr/share/applications/tevro-corvane.desktop",
             "usr/share/metainfo/org.example.tevro.corvane.metainfo.xml",
             "usr/share/man/man1/tevro-corvane.1.gz",
             "usr/share/doc/tevro-corvane/copyright",
             "usr/share/doc/tevro-corvane/changelog.Debian.gz",
             "usr/share/doc/tevro-corvane/README.md",
             "usr/share/doc/tevro-corvane/examples/tevro-answers.sample.conf",
             "usr/share/doc/tevro-corvane/tevro-corvane-events.schema.json",
             "usr/share/lintian/overrides/tevro-corvane"}
    files |= {f"{TREE}/locale/{name}" for name in po}
    files |= {f"usr/share/icons/hicolor/{n}x{n}/apps/tevro-corvane.png" for n in ICON_SIZES}
    files |= {f"usr/share/icons/hicolor/{n}x{n}@2/apps/tevro-corvane.png" for n in ICON_SIZES}
    return files


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if "=" in line and not line.startswith("#"):
                key, _, value = line.partition("=")
                values[key] = value
    return values


class Extracted(unittest.TestCase):
    """The package extracted with dpkg-deb -x into a temporary root."""

    @classmethod
    def setUpClass(cls):
        cls.deb = only("tevro-corvane_*.deb")
        cls.root = tempfile.mkdtemp(prefix="tevro-package-")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)


class DebianPackage(Extracted):
    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def test_name_version_and_control_fields(self):
        version = version_line(os.path.join(self.root, TREE))
        arch = run("dpkg", "--print-architecture").stdout.strip()
        self.assertEqual(os.path.basename(self.deb), f"tevro-corvane_{version}_{arch}.deb")
        self.assertEqual(self.field("Package"), "tevro-corvane")
        self.assertEqual(self.field("Version"), version)
        self.assertEqual(self.field("Architecture"), arch)
        self.assertEqual(self.field("Section"), "admin")
        self.assertEqual(self.field("Maintainer"), MAINTAINER)
        self.assertTrue(self.field("Description").startswith("installation wizard for the tevro-server\n"))

        def names(field):
            return {re.split(r"[ (]", part.strip())[0] for part in self.field(field).split(",") if part.strip()}

        depends = names("Depends")
        # Computed from the program's libraries, and the programs the run
        # starts; nothing else.
        libraries = {name for name in depends if name.startswith("lib")}
        self.assertLessEqual({"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6"}, libraries)
        self.assertEqual(depends - libraries, {"wget", "cpio", "gzip", "tar", "sudo", "gpgv"})
        # A server gets no NetworkManager (with ModemManager, wpasupplicant
        # and their services) unless asked for; the toolkit's translations
        # and lsb_release come with a plain install.
        self.assertEqual(names("Recommends"), {"lsb-release", "qt6-translations-l10n"})
        self.assertEqual(names("Suggests"), {"network-manager"})

    def test_files_owners_and_modes(self):
        out = run("dpkg-deb", "--contents", self.deb)
        self.assertEqual(out.returncode, 0, out.stdout)
        files, links = set(), {}
        for line in out.stdout.splitlines():
            # drwxr-xr-x root/root 0 2024-05-17 14:03 ./usr/bin/
            mode, owner, _size, _date, _time, name = line.split(None, 5)
            name = name[2:] if name.startswith("./") else name
            self.assertEqual(owner, "root/root", line)
            if mode.startswith("d"):
                self.assertEqual(mode, "drwxr-xr-x", line)
                continue
            if mode.startswith("l"):
                name, target = name.split(" -> ")
                links[name] = target
            elif name == f"{TREE}/bin/tevro-corvane":
                self.assertEqual(mode, "-rwxr-xr-x", line)
            else:
                self.assertEqual(mode, "-rw-r--r--", line)
            files.add(name)
        self.assertEqual(files, expected_package_files())
        self.assertEqual(links, {"usr/bin/tevro-corvane": "../lib/tevro-corvane/bin/tevro-corvane"})

    def test_no_build_paths_inside(self):
        needles = {SOURCE.encode(), BUILD.encode()}
        # The one path of the build machine the program holds on purpose: the
        # log directory the delivery tests give it (build-package.sh).
        test_log_dir = (os.path.join(os.path.dirname(BUILD), "log") + "/").encode()
        for directory, _, files in os.walk(self.root):
            for name in files:
                path = os.path.join(directory, name)
                if os.path.islink(path):
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                if name.endswith(".gz"):
                    data = gzip.decompress(data)
                data = data.replace(test_log_dir, b"")
                for needle in needles:
                    self.assertFalse(needle in data, f"{path} names {needle.decode()}")

    def test_lintian_finds_no_error_and_no_warning(self):
        out = run("lintian", "--fail-on", "error,warning", "--no-tag-display-limit", self.deb)
        self.assertEqual(out.returncode, 0, out.stdout)
        self.assertFalse(re.search(r"^[EW]: ", out.stdout, re.M), out.stdout)


class DesktopIntegration(Extracted):
    def test_desktop_entry_is_valid_translated_and_complete(self):
        path = os.path.join(self.root, "usr/share/applications/tevro-corvane.desktop")
        out = run("desktop-file-validate", path)
        self.assertEqual(out.returncode, 0, out.stdout)
        # Not even a hint: one main category, so the entry shows in one menu.
        self.assertEqual(out.stdout, "")
        entry = desktop_entry(path)
        self.assertEqual(entry["Categories"], "System;")
        for key in ("Name", "Comment"):
            for lang in ("de", "es", "fr"):
                self.assertTrue(entry.get(f"{key}[{lang}]"), f"{key}[{lang}] missing")
                self.assertNotEqual(entry[f"{key}[{lang}]"], entry[key], f"{key}[{lang}] is not translated")
        # The command and the icon it names are in the package.
        self.assertTrue(os.path.lexists(os.path.join(self.root, "usr/bin", entry["Exec"].split()[0])))
        for n in ICON_SIZES:
            icon = os.path.join(self.root, f"usr/share/icons/hicolor/{n}x{n}/apps/{entry['Icon']}.png")
            self.assertEqual(png_size(icon), (n, n), icon)
            # Drawn at twice the size for screens of high density.
            icon = os.path.join(self.root, f"usr/share/icons/hicolor/{n}x{n}@2/apps/{entry['Icon']}.png")
            self.assertEqual(png_size(icon), (2 * n, 2 * n), icon)

    def test_appstream_metainfo_is_valid_and_names_this_release(self):
        out = run("appstreamcli", "validate-tree", "--no-net", "--pedantic", self.root)
        self.assertEqual(out.returncode, 0, out.stdout)
        out = run("appstreamcli", "validate", "--no-net", "--pedantic",
                  os.path.join(self.root, "usr/share/metainfo/org.example.tevro.corvane.metainfo.xml"))
        self.assertEqual(out.returncode, 0, out.stdout)
        with open(os.path.join(self.root, "usr/share/metainfo/org.example.tevro.corvane.metainfo.xml")) as f:
            metainfo = f.read()
        release = re.search(r'<release version="([^"]+)" date="(\d{4}-\d\d-\d\d)"/>', metainfo)
        self.assertTrue(release, metainfo)
        self.assertEqual(release.group(1), version_line(os.path.join(self.root, TREE)))
        self.assertIn("<launchable type=\"desktop-id\">tevro-corvane.desktop</launchable>", metainfo)
        self.assertRegex(metainfo, r"<image>https://[^<]+/welcome\.png</image>")


class Tarball(Extracted):
    def test_holds_the_same_tree_as_the_package(self):
        tgz = only("tevro-corvane-*.tar.gz")
        version = version_line(os.path.join(self.root, TREE))
        top = f"tevro-corvane-{version}-linux-{os.uname().machine}"
        self.assertEqual(os.path.basename(tgz), top + ".tar.gz")
        unpacked = tempfile.mkdtemp(prefix="tevro-tarball-")
        try:
            with tarfile.open(tgz) as tar:
                members = tar.getmembers()
                self.assertEqual({m.name.split("/")[0] for m in members}, {top})
                for m in members:
                    self.assertEqual((m.uid, m.gid), (0, 0), m.name)
                tar.extractall(unpacked, filter="tar") if hasattr(tarfile, "tar_filter") else tar.extractall(unpacked)
            self.assertEqual(listing(os.path.join(unpacked, top)), listing(os.path.join(self.root, "usr")))
        finally:
            shutil.rmtree(unpacked)


def apt_simulation(target, *options):
    """(newly installed, upgraded, {name: version} installed or upgraded)
    of a simulated apt-get install of `target`; `options` are apt options
    (NAME=VALUE). Nothing is installed, locked or cached."""
    command = ["apt-get", "install", "--simulate", "-q", "-o", "Debug::NoLocking=1",
               "-o", "Dir::Cache::pkgcache=", "-o", "Dir::Cache::srcpkgcache="]
    for option in options:
        command += ["-o", option]
    out = subprocess.run(command + list(target), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                         env=dict(os.environ, LC_ALL="C"))
    summary = re.search(r"^(\d+) upgraded, (\d+) newly installed", out.stdout, re.M)
    if out.returncode != 0 or not summary:
        raise AssertionError(f"{' '.join(command)} {' '.join(target)}:\n{out.stdout}")
    versions = dict(re.findall(r"^Inst (\S+) (?:\[\S+\] )?\((\S+) ", out.stdout, re.M))
    return int(summary.group(2)), int(summary.group(1)), versions


class InstallSimulation(unittest.TestCase):
    """What a plain install of the package brings (apt install ./PACKAGE.deb,
    with apt's default of installing recommended packages), simulated
    against the machine's package lists: on this machine as it is, and on a
    minimal Debian 12, whose packages (priority required and important, as
    debootstrap installs them) are handed to apt as a status file of its
    own. The figures go to install-simulation.txt beside the package."""

    SERVICES = {"network-manager", "modemmanager", "wpasupplicant", "ppp", "dnsmasq-base", "usb-modeswitch"}

    @classmethod
    def setUpClass(cls):
        cls.deb = only("tevro-corvane_*.deb")
        cls.figures = []

    @classmethod
    def tearDownClass(cls):
        with open(os.path.join(BUILD, "install-simulation.txt"), "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in cls.figures))
        for line in cls.figures:
            print(line)

    def test_on_this_machine(self):
        new, upgraded, names = apt_simulation(["--reinstall", self.deb])
        self.assertIn("tevro-corvane", names)
        self.assertEqual(self.SERVICES & set(names), set())
        self.figures.append(f"this machine: {new} newly installed, {upgraded} upgraded: {' '.join(sorted(names))}")

    def test_on_a_minimal_debian_12(self):
        listing = run("apt-cache", "dumpavail").stdout
        stanzas = listing.split("\n\n")
        if not any(s.startswith("Package: libqt6widgets6\n") for s in stanzas):
            self.skipTest("no package lists on this machine (apt-get update)")
        base = sorted({re.match(r"Package: (\S+)", s).group(1) for s in stanzas
                       if s.startswith("Package: ") and re.search(r"^Priority: (required|important)$", s, re.M)})
        work = tempfile.mkdtemp(prefix="tevro-apt-")
        try:
            empty = os.path.join(work, "empty")
            open(empty, "w").close()
            # What debootstrap would install: the base and what it depends on.
            _, _, installed = apt_simulation(base, f"Dir::State::status={empty}",
                                             f"Dir::State::extended_states={empty}", "APT::Install-Recommends=false")
            shown = run("apt-cache", "show", *[f"{name}={version}" for name, version in installed.items()]).stdout
            status = os.path.join(work, "status")
            with open(status, "w", encoding="utf-8") as f:
                for stanza in filter(None, (s.strip("\n") for s in shown.split("\n\n"))):
                    head, _, rest = stanza.partition("\n")
                    f.write(f"{head}\nStatus: install ok installed\n{rest}\n\n")
            minimal = [f"Dir::State::status={status}", f"Dir::State::extended_states={empty}"]
            new, _, names = apt_simulation([self.deb], *minimal)
            lean, _, lean_names = apt_simulation([self.deb], *minimal, "APT::Install-Recommends=false")
        finally:
            shutil.rmtree(work)
        self.assertEqual(self.SERVICES & set(names), set())
        self.assertLessEqual({"tevro-corvane", "lsb-release", "qt6-translations-l10n"}, set(names))
        self.assertLessEqual({"libqt6widgets6", "wget"}, set(lean_names))
        self.figures.append(f"a minimal Debian 12 ({len(installed)} packages): {new} newly installed, "
                            f"{lean} with --no-install-recommends")


if __name__ == "__main__":
    unittest.main()
