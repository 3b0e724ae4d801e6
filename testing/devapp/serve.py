#!/usr/bin/env python3
"""Serves the dev web application from this folder on the loopback address.

    testing/devapp/serve.py [--port N] [--ready-file PATH]

Binds 127.0.0.1 only (the program accepts plain http only from a loopback
host). Port 0, the default, lets the system pick a free one. Once listening,
prints the origin ("http://127.0.0.1:PORT") as its first line and, with
--ready-file, writes it to that file too, so a script can wait for it.
Serves every path that does not name a file as index.html, the way the
deployed application answers its own routes ("/workspace", "/sign-in").
"""
import argparse
import functools
import http.server
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Handler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        super().end_headers()

    def send_head(self):
        path = self.translate_path(self.path)
        if not os.path.exists(path):
            self.path = "/index.html"
        return super().send_head()

    def log_message(self, fmt, *args):
        sys.stderr.write("devapp: " + (fmt % args) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--ready-file")
    args = parser.parse_args()

    handler = functools.partial(Handler, directory=HERE)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    origin = "http://127.0.0.1:%d" % server.server_address[1]
    print(origin, flush=True)
    if args.ready_file:
        tmp = args.ready_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(origin + "\n")
        os.replace(tmp, args.ready_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
