#!/usr/bin/env python3
"""Small file server for the demo and the tests: serves one directory, with
directory listings, over HTTPS and plain HTTP on 127.0.0.1 only.

Usage: serve.py --root DIR --cert server.pem --key server.key
                [--https-port N] [--http-port N] [--throttle SECONDS]
       serve.py --check-ports N [N ...]

A file NAME.redirect standing for a missing NAME makes a request for NAME
answer with a redirect (302) to the address the file holds; tests use it to
redirect to other schemes. A file NAME.drop-once beside NAME makes the next
GET of NAME send its full length but only the first half of the body and
then close the connection, as a flaky network does; the marker goes with it,
so the try after that gets the whole file.

--throttle SECONDS spreads the body of every file it serves over about that
many seconds, in 50 even pieces, so that a download can be watched (the demo
run uses it); directory listings, redirects and HEAD requests stay immediate.
0 (the default) serves at full speed.

A port of 0 (the default) picks a free one. Once both listeners accept
connections it prints one line "https=PORT http=PORT" and keeps serving
until it receives SIGTERM or SIGINT.

--check-ports tells, before anything is built, whether the server could
listen on these ports now: it binds them exactly as the server does (with
address reuse, so the closing connections of a run that just ended do not
count) and exits 1 naming the first port that is in use, else 0.
"""
import argparse
import functools
import http.server
import io
import os
import signal
import ssl
import sys
import threading
import time

THROTTLE_PIECES = 50


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    throttle = 0.0  # seconds over which the body of a file is spread
    drop_now = False  # this request's body breaks off half-way (NAME.drop-once)

    def copyfile(self, source, outputfile):
        if self.drop_now:
            data = source.read()
            outputfile.write(data[: len(data) // 2])
            outputfile.flush()
            self.close_connection = True
            return None
        try:
            size = os.fstat(source.fileno()).st_size if self.throttle > 0 else None
        except (OSError, io.UnsupportedOperation):  # a listing made in memory
            size = None
        if size is None:
            return super().copyfile(source, outputfile)
        piece = max(1, -(-size // THROTTLE_PIECES))
        pause = self.throttle / THROTTLE_PIECES
        while True:
            data = source.read(piece)
            if not data:
                return None
            outputfile.write(data)
            outputfile.flush()
            time.sleep(pause)

    def log_message(self, format, *args):  # noqa: A002 - signature of the base
        sys.stderr.write("serve.py: " + (format % args) + "\n")

    def send_head(self):
        path = self.translate_path(self.path)
        marker = path + ".drop-once"
        self.drop_now = False
        if self.command == "GET" and os.path.isfile(path) and os.path.isfile(marker):
            os.remove(marker)
            self.drop_now = True
        redirect = path + ".redirect"
        if not os.path.exists(path) and os.path.isfile(redirect):
            with open(redirect, encoding="utf-8") as f:
                target = f.read().strip()
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        return super().send_head()


def port_is_free(port):
    """Whether the server could listen on 127.0.0.1:port: the server's own bind."""
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), http.server.BaseHTTPRequestHandler)
    except OSError:
        return False
    server.server_close()
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check-ports", type=int, nargs="+", metavar="N")
    parser.add_argument("--root")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--https-port", type=int, default=0)
    parser.add_argument("--http-port", type=int, default=0)
    parser.add_argument("--throttle", type=float, default=0.0, metavar="SECONDS")
    args = parser.parse_args()
    if args.check_ports:
        for port in args.check_ports:
            if not port_is_free(port):
                sys.stderr.write("serve.py: port %d on 127.0.0.1 is in use\n" % port)
                return 1
        return 0
    if not (args.root and args.cert and args.key):
        parser.error("--root, --cert and --key are required to serve")

    QuietHandler.throttle = args.throttle
    handler = functools.partial(QuietHandler, directory=args.root)
    secure = http.server.ThreadingHTTPServer(("127.0.0.1", args.https_port), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", args.http_port), handler)

    servers = [secure, plain]
    stopping = threading.Event()

    def stop(_signum, _frame):
        stopping.set()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
    for t in threads:
        t.start()
    print("https=%d http=%d" % (secure.server_address[1], plain.server_address[1]), flush=True)
    while not stopping.wait(0.2):
        pass
    for s in servers:
        s.shutdown()
        s.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
