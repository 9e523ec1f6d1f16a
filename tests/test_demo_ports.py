#!/usr/bin/env python3
"""The demo server (tools/demo/serve.py) as tools/run.sh uses it: the port
check it runs before it builds (a port in use is reported, and a port whose
server has just served a request and ended is free again at once, although
its last connections still wait in TIME_WAIT), the throttle that makes
the demo's downloads last long enough to be watched, and tools/run.sh's own
usage.

Usage: test_demo_ports.py SOURCE_DIR
"""
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
SERVE = os.path.join(SOURCE, "tools", "demo", "serve.py")
MAKE_CERTS = os.path.join(SOURCE, "tools", "demo", "make-certs.sh")


class DemoPorts(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tevro-demo-ports-")
        self.certs = os.path.join(self.dir, "certs")
        subprocess.run(["sh", MAKE_CERTS, self.certs], check=True, stdout=subprocess.DEVNULL)
        self.root = os.path.join(self.dir, "www")
        os.makedirs(self.root)
        with open(os.path.join(self.root, "hello.txt"), "w") as f:
            f.write("hello\n")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start(self, https_port=0, http_port=0, extra=()):
        server = subprocess.Popen(
            [sys.executable, SERVE, "--root", self.root, "--cert", os.path.join(self.certs, "server.pem"),
             "--key", os.path.join(self.certs, "server.key"), "--https-port", str(https_port),
             "--http-port", str(http_port)] + list(extra),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = server.stdout.readline()
        self.assertRegex(line, r"^https=\d+ http=\d+$")
        ports = dict(part.split("=") for part in line.split())
        return server, int(ports["https"]), int(ports["http"])

    @staticmethod
    def stop(server):
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=30)

    def check(self, *ports):
        return subprocess.run([sys.executable, SERVE, "--check-ports"] + [str(p) for p in ports],
                              stderr=subprocess.PIPE, text=True)

    def test_ports_are_free_right_after_a_served_request(self):
        server, https_port, http_port = self.start()
        try:
            context = ssl.create_default_context(cafile=os.path.join(self.certs, "ca.pem"))
            for url, kwargs in (("https://127.0.0.1:%d/hello.txt" % https_port, {"context": context}),
                                ("http://127.0.0.1:%d/hello.txt" % http_port, {})):
                with urllib.request.urlopen(url, timeout=30, **kwargs) as answer:
                    self.assertEqual(answer.read(), b"hello\n")
            busy = self.check(https_port, http_port)
            self.assertEqual(busy.returncode, 1)
            self.assertIn("port %d on 127.0.0.1 is in use" % https_port, busy.stderr)
        finally:
            self.stop(server)

        # At once, as a second tools/run.sh would: free, and the server starts there.
        free = self.check(https_port, http_port)
        self.assertEqual(free.returncode, 0, free.stderr)
        again, https_again, http_again = self.start(https_port, http_port)
        self.stop(again)
        self.assertEqual((https_again, http_again), (https_port, http_port))


    def test_throttle_spreads_a_file_and_keeps_listings_whole(self):
        body = bytes(range(256)) * 401  # 100 kB, not a multiple of the 50 pieces
        with open(os.path.join(self.root, "package.tevro"), "wb") as f:
            f.write(body)
        server, _, http_port = self.start(extra=["--throttle", "1.5"])
        try:
            base = "http://127.0.0.1:%d/" % http_port
            with urllib.request.urlopen(base, timeout=30) as answer:  # made in memory
                self.assertIn(b"package.tevro", answer.read())
            started = time.monotonic()
            with urllib.request.urlopen(base + "package.tevro", timeout=30) as answer:
                self.assertEqual(answer.headers["Content-Length"], str(len(body)))
                received = answer.read()
            # Every byte in order, and the sleeps between the pieces took their time.
            self.assertEqual(received, body)
            self.assertGreaterEqual(time.monotonic() - started, 1.5 * (THROTTLE_PIECES - 1) / THROTTLE_PIECES)
        finally:
            self.stop(server)


THROTTLE_PIECES = 50

class RunCommandHelp(unittest.TestCase):
    def test_help_names_modes_ports_and_build_directory_without_building(self):
        work = tempfile.mkdtemp(prefix="tevro-run-help-")
        try:
            build = os.path.join(work, "build")
            out = subprocess.run(["sh", os.path.join(SOURCE, "tools", "run.sh"), "--help"],
                                 env=dict(os.environ, TEVRO_RUN_BUILD_DIR=build), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, timeout=30)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertEqual(out.stderr, "")
            for word in ("--check FILE", "--answers FILE", "--playbook", "--fleet", "TEVRO_DEMO_HTTPS_PORT",
                         "TEVRO_DEMO_HTTP_PORT", "TEVRO_DEMO_THROTTLE", "TEVRO_RUN_BUILD_DIR"):
                self.assertIn(word, out.stdout)
            self.assertFalse(os.path.exists(build))
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    unittest.main()
