#!/usr/bin/env python3
"""A scripted stand-in for the speech server, for tests on 127.0.0.1.

The script is a JSON object {"routes": {"METHOD /path": [response, ...]}}. Each request to a
route takes the next response of its list; the last one repeats. A response is
  {"status": 200, "headers": {...}, "body": "text"}                  a whole body, or
  {"status": 200, "headers": {...}, "chunks": [{"data": "...", "delay_ms": 0}, ...],
   "cut": false}                                                     a body sent piece by piece
with "cut": true ending the connection after the chunks, mid-body. A whole body may be followed
by "excess": "text", sent after it beyond its Content-Length on a connection kept open, as a
broken server does. A route without a script answers 404. Every request is appended as one JSON line to the log file.
"""

import argparse
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    options = parser.parse_args()

    with open(options.script, encoding="utf-8") as handle:
        routes = json.load(handle).get("routes", {})
    served = {}
    lock = threading.Lock()

    def next_response(key):
        with lock:
            responses = routes.get(key)
            if not responses:
                return None
            index = served.get(key, 0)
            served[key] = index + 1
            return responses[min(index, len(responses) - 1)]

    def log_request(entry):
        with lock, open(options.log, "a", encoding="utf-8") as handle:
            handle.write(json.dumps(entry, ensure_ascii=False) + "\n")

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
            log_request({"method": self.command, "path": self.path,
                         "headers": {k.lower(): v for k, v in self.headers.items()},
                         "body": body})
            response = next_response(f"{self.command} {self.path.split('?')[0]}")
            if response is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(response.get("status", 200))
            for name, value in response.get("headers", {}).items():
                self.send_header(name, value)
            if "chunks" in response:
                self.send_chunks(response)
            else:
                data = response.get("body", "").encode("utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data + response.get("excess", "").encode("utf-8"))

        def send_chunks(self, response):
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            for chunk in response["chunks"]:
                time.sleep(chunk.get("delay_ms", 0) / 1000.0)
                data = chunk["data"].encode("utf-8")
                self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                self.wfile.flush()
            if response.get("cut"):
                self.close_connection = True
                return
            self.wfile.write(b"0\r\n\r\n")
            self.close_connection = True

        do_GET = do_POST = do_PUT = do_DELETE = handle_any

    server = ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    server.daemon_threads = True
    print(f"READY {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
