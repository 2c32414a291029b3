#!/usr/bin/env python3
"""Serves the files of one folder on 127.0.0.1 for download tests.

GET /NAME answers with the file NAME of the folder (404 when there is none), its length stated.
The query shapes the reply:
  length=none          no stated length: the body goes out chunked
  split=N&delay_ms=M   the first N bytes, then a pause of M ms, then the rest
  split=N&until=PATH   the first N bytes, then the rest once a file exists at PATH
  cut=N                the full length stated, N bytes sent, then the connection is closed
  stop=N               the full length stated, N bytes sent, then nothing more while the
                       client keeps the connection open
  reset=N              the full length stated, N bytes sent, then the connection is reset
  stall=1              the request is read and never answered while the client waits
  redirect=1           302 to the same path without this parameter
  location=URL         302 to URL as it is given
For clients whose addresses carry no query, the command line shapes every reply:
  --missing NAME       NAME is answered with 404 as if the folder lacked it (repeatable)
  --slices N --slice-delay-ms M
                       each body goes out in N slices, M ms apart, so that a download lasts
                       long enough for its progress to be reported
  --last-slice-until PATH
                       the last slice of each body goes out only once a file exists at PATH,
                       so that a test can look at a download under way for as long as it needs
Prints "READY PORT" once it listens.
"""

import argparse
import os
import socket
import struct
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlencode, urlsplit


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--missing", action="append", default=[])
    parser.add_argument("--slices", type=int, default=1)
    parser.add_argument("--slice-delay-ms", type=int, default=0)
    parser.add_argument("--last-slice-until")
    options = parser.parse_args()
    root = os.path.realpath(options.root)

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def hold(self):
            """Sends nothing more until the client gives up."""
            self.close_connection = True
            try:
                while self.connection.recv(4096):
                    pass
            except OSError:
                pass

        def reset(self):
            """Closes with a reset instead of an orderly end."""
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.connection.close()

        def redirect(self, target):
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_GET(self):
            url = urlsplit(self.path)
            query = {key: values[-1] for key, values in parse_qs(url.query).items()}
            if query.pop("redirect", None):
                self.redirect(url.path + ("?" + urlencode(query) if query else ""))
                return
            if "location" in query:
                self.redirect(query["location"])
                return
            if query.get("stall"):
                self.hold()
                return
            name = url.path.lstrip("/")
            path = os.path.realpath(os.path.join(root, name))
            if (os.path.dirname(path) != root or not os.path.isfile(path)
                    or name in options.missing):
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            with open(path, "rb") as handle:
                data = handle.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            chunked = query.get("length") == "none"
            if chunked:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True

            for mode in ("cut", "stop", "reset"):
                if mode in query:
                    self.wfile.write(data[: int(query[mode])])
                    self.wfile.flush()
                    if mode == "stop":
                        self.hold()
                    elif mode == "reset":
                        self.reset()
                    return
            if "split" in query:
                split = int(query["split"])
                pieces = [data[:split], data[split:]]
                delay_ms = int(query.get("delay_ms", 0))
                release = query.get("until")
            else:
                size = max(1, -(-len(data) // options.slices))
                pieces = [data[i:i + size] for i in range(0, len(data), size)] or [b""]
                delay_ms = options.slice_delay_ms
                release = options.last_slice_until
            for index, piece in enumerate(pieces):
                if index > 0 and release and index == len(pieces) - 1:
                    while not os.path.exists(release):
                        time.sleep(0.05)
                elif index > 0:
                    time.sleep(delay_ms / 1000.0)
                if not piece:
                    continue
                if chunked:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                else:
                    self.wfile.write(piece)
                self.wfile.flush()
            if chunked:
                self.wfile.write(b"0\r\n\r\n")

    class Server(ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            # A connection this script reset, or one the client gave up, is no fault.
            if not isinstance(sys.exc_info()[1], OSError):
                super().handle_error(request, client_address)

    server = Server(("127.0.0.1", options.port), Handler)
    print(f"READY {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
