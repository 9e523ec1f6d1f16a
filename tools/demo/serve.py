#!/usr/bin/env python3
"""Small file server for the demo and the tests: serves one directory, with
directory listings, over HTTPS and plain HTTP on 127.0.0.1 only.

Usage: serve.py --root DIR --cert server.pem --key server.key
                [--https-port N] [--http-port N]

A port of 0 (the default) picks a free one. Once both listeners accept
connections it prints one line "https=PORT http=PORT" and keeps serving
until it receives SIGTERM or SIGINT.
"""
import argparse
import functools
import http.server
import signal
import ssl
import sys
import threading


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):  # noqa: A002 - signature of the base
        sys.stderr.write("serve.py: " + (format % args) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--https-port", type=int, default=0)
    parser.add_argument("--http-port", type=int, default=0)
    args = parser.parse_args()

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
