"""The reference server over real HTTP on 127.0.0.1: the Host check, the bearer token,
readiness while the engine loads, the voice list, and the real script as the program starts it."""

import contextlib
import io
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

from server_support import (
    PATIENCE, SERVER_DIR, SOURCE_DIR, SOUTH_MALE, request, running_server, write_voice)

import espeak
import server
import voices
from http_api import event_stream

TOKEN = "secret-token"
AUTH = {"Authorization": f"Bearer {TOKEN}"}


def shipped_context():
    return server.ServerContext(voices.VoiceCatalog([SERVER_DIR]))


class AccessTest(unittest.TestCase):
    def test_a_foreign_host_header_is_refused_on_every_route(self):
        with running_server(shipped_context(), TOKEN) as port:
            for host in ("localhost:%d" % port, "evil.example", "127.0.0.1", "127.0.0.1:1", ""):
                for path, headers in (("/health", {}), ("/api/voices", AUTH)):
                    with self.subTest(host=host, path=path):
                        status, _, body = request(port, "GET", path, headers, host=host)
                        self.assertEqual(status, 421)
                        self.assertEqual(json.loads(body), {"message": "Host không hợp lệ"})

    def test_a_second_host_header_is_refused_whichever_comes_first(self):
        with running_server(shipped_context(), TOKEN) as port:
            right = b"Host: 127.0.0.1:%d\r\n" % port
            for hosts in (right + right, right + b"Host: evil.example\r\n",
                          b"Host: evil.example\r\n" + right):
                with self.subTest(hosts=hosts):
                    reply = raw_exchange(port, b"GET /health HTTP/1.1\r\n" + hosts +
                                         b"Connection: close\r\n\r\n")
                    self.assertTrue(reply.startswith(b"HTTP/1.1 421 "), reply)

    def test_json_nested_beyond_the_reader_is_a_bad_request(self):
        body = b"[" * 100000 + b"]" * 100000
        with running_server(shipped_context(), TOKEN) as port:
            status, _, reply = request(port, "POST", "/normalize", AUTH, body=body)
        self.assertEqual(status, 400)
        self.assertEqual(json.loads(reply),
                         {"message": "Yêu cầu không hợp lệ: JSON lồng nhau quá sâu"})

    def test_the_bearer_token_decides_every_route_but_health(self):
        cases = [
            ({}, 401),
            ({"Authorization": "Bearer wrong-token"}, 401),
            ({"Authorization": f"Bearer {TOKEN}x"}, 401),
            ({"Authorization": f"Basic {TOKEN}"}, 401),
            ({"Authorization": TOKEN}, 401),
            ({"Authorization": f"Bearer {TOKEN}"}, 200),
            ({"Authorization": f"bearer {TOKEN}"}, 200),
        ]
        with running_server(shipped_context(), TOKEN) as port:
            for headers, expected in cases:
                with self.subTest(headers=headers):
                    status, reply_headers, _ = request(port, "GET", "/api/voices", headers)
                    self.assertEqual(status, expected)
                    if expected == 401:
                        self.assertEqual(reply_headers.get("WWW-Authenticate"), "Bearer")

    def test_without_a_token_of_its_own_the_server_refuses_everyone(self):
        with running_server(shipped_context(), token="") as port:
            for header in ("Bearer ", "Bearer", "Bearer x"):
                status, _, _ = request(port, "GET", "/api/voices", {"Authorization": header})
                self.assertEqual(status, 401, header)

    def test_unknown_routes_need_the_token_before_they_are_told_apart(self):
        with running_server(shipped_context(), TOKEN) as port:
            self.assertEqual(request(port, "GET", "/admin")[0], 401)
            self.assertEqual(request(port, "GET", "/admin", AUTH)[0], 404)
            self.assertEqual(request(port, "POST", "/api/voices", AUTH, b"{}")[0], 405)

    def test_the_token_never_reaches_the_log(self):
        captured = io.StringIO()
        with contextlib.redirect_stderr(captured):
            with running_server(shipped_context(), TOKEN) as port:
                request(port, "GET", "/api/voices?probe=1", AUTH)
                request(port, "GET", "/api/voices", {"Authorization": "Bearer guess"})
        self.assertIn("/api/voices", captured.getvalue())
        self.assertNotIn(TOKEN, captured.getvalue())
        self.assertNotIn("guess", captured.getvalue())


class ReadinessTest(unittest.TestCase):
    def test_health_says_loading_until_the_engine_has_loaded(self):
        context = shipped_context()
        with running_server(context, TOKEN) as port:
            status, _, body = request(port, "GET", "/health")
            self.assertEqual(status, 503)
            self.assertEqual(json.loads(body)["ready"], False)

            server.load(context)
            status, _, body = request(port, "GET", "/health")
            self.assertEqual(status, 200)
            reply = json.loads(body)
            self.assertEqual((reply["ready"], reply["device"]), (True, "cpu"))

    def test_loading_fails_without_espeak_or_without_voices(self):
        with tempfile.TemporaryDirectory() as empty:
            no_voices = server.ServerContext(voices.VoiceCatalog([Path(empty)]))
            with self.assertRaisesRegex(espeak.EngineError, "Không có giọng đọc"):
                server.load(no_voices)
            saved = os.environ["PATH"]
            os.environ["PATH"] = empty
            try:
                with self.assertRaisesRegex(espeak.EngineError, "Không tìm thấy espeak-ng"):
                    server.load(shipped_context())
            finally:
                os.environ["PATH"] = saved
            self.assertFalse(no_voices.ready.is_set())


class VoiceListTest(unittest.TestCase):
    def test_the_voices_of_every_root_are_listed_the_first_root_winning(self):
        with tempfile.TemporaryDirectory() as folder:
            downloaded = Path(folder)
            write_voice(downloaded, "Sorelvian_comnon_voice_02", {**SOUTH_MALE, "name": "Mới"})
            write_voice(downloaded, "imported_rvc", {**SOUTH_MALE, "type": None}, rvc=True)
            context = server.ServerContext(voices.VoiceCatalog([downloaded, SERVER_DIR]))
            with running_server(context, TOKEN) as port:
                status, headers, body = request(port, "GET", "/api/voices", AUTH)
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("application/json"))
        listed = json.loads(body.decode("utf-8"))
        self.assertEqual([v["id"] for v in listed],
                         ["Sorelvian_comnon_voice_01", "Sorelvian_comnon_voice_02",
                          "Sorelvian_central_voice_01", "imported_rvc"])
        self.assertEqual(listed[1]["name"], "Mới")
        self.assertEqual(listed[3], {"id": "imported_rvc", "name": "Nam Miền Nam",
                                     "details": "Giọng Nam", "has_rvc": True, "type": None})


class EventStreamTest(unittest.TestCase):
    def test_events_go_out_as_they_come_and_a_departed_client_closes_the_stream(self):
        closed = threading.Event()
        release = threading.Event()

        def events(request):
            def generate():
                try:
                    yield {"event": "progress", "percent": 10, "message": "Đang đọc"}
                    yield {"event": "done"}
                    release.wait(PATIENCE)
                    while True:
                        yield {"event": "progress"}
                finally:
                    closed.set()
            return event_stream(generate())

        routes = {**server.ROUTES, ("POST", "/events"): server.Route(events)}
        with running_server(shipped_context(), TOKEN, routes) as port:
            with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE) as client:
                client.sendall(b"POST /events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                               b"Authorization: Bearer %s\r\nContent-Length: 0\r\n\r\n"
                               % (port, TOKEN.encode()))
                received = b""
                while b'"done"' not in received:
                    received += client.recv(4096)
            release.set()
            self.assertTrue(closed.wait(PATIENCE))
        head, _, body = received.partition(b"\r\n\r\n")
        self.assertIn(b"Content-Type: text/event-stream", head)
        self.assertIn(b"Transfer-Encoding: chunked", head)
        first = 'data: {"event": "progress", "percent": 10, "message": "Đang đọc"}\n\n'.encode()
        self.assertTrue(body.startswith(b"%x\r\n" % len(first) + first), body)


class EventStreamFaultTest(unittest.TestCase):
    def test_a_fault_inside_the_events_ends_the_stream_with_an_error_event(self):
        def events(request):
            def generate():
                yield {"event": "progress", "percent": 10, "message": "Đang đọc"}
                raise OverflowError("cannot convert float infinity to integer")
            return event_stream(generate())

        routes = {**server.ROUTES, ("POST", "/events"): server.Route(events)}
        with running_server(shipped_context(), TOKEN, routes) as port:
            # http.client refuses a chunked body without its final chunk (IncompleteRead).
            status, _, body = request(port, "POST", "/events", AUTH)
        self.assertEqual(status, 200)
        self.assertEqual(body.decode("utf-8").split("\n\n")[1],
                         'data: {"event": "error", "message": "Lỗi máy chủ: cannot convert float '
                         'infinity to integer"}')


def raw_exchange(port, data, timeout=PATIENCE):
    """What the server sends back on one connection for the bytes, until it closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as client:
        client.sendall(data)
        received = b""
        while True:
            piece = client.recv(65536)
            if not piece:
                return received
            received += piece


class ConnectionLimitTest(unittest.TestCase):
    def test_a_body_shorter_than_its_length_ends_after_the_read_time_out(self):
        with running_server(shipped_context(), TOKEN, read_timeout=0.5) as port:
            started = time.monotonic()
            reply = raw_exchange(port, b"POST /normalize HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                                       b"Authorization: Bearer %s\r\nContent-Length: 100\r\n"
                                       b"\r\n{\"text\"" % (port, TOKEN.encode()))
            waited = time.monotonic() - started
        self.assertTrue(reply.startswith(b"HTTP/1.1 408 "), reply)
        # The server's own time-out, not the default of 30 s.
        self.assertLess(waited, 20)

    def test_an_idle_connection_is_closed_after_the_read_time_out(self):
        with running_server(shipped_context(), TOKEN, read_timeout=0.5) as port:
            self.assertEqual(raw_exchange(port, b""), b"")

    def test_a_thousand_idle_connections_hold_only_the_capped_threads(self):
        before = threading.active_count()
        with running_server(shipped_context(), TOKEN, max_connections=8) as port:
            idle = [socket.create_connection(("127.0.0.1", port), timeout=PATIENCE)
                    for _ in range(1000)]
            try:
                # The ones past the cap are answered at once and closed.
                turned_away = idle[-1].recv(4096)
                self.assertTrue(turned_away.startswith(b"HTTP/1.1 503 "), turned_away)
                self.assertLessEqual(threading.active_count(), before + 1 + 8)
                busy, _, _ = request(port, "GET", "/health")
                self.assertEqual(busy, 503)
            finally:
                for connection in idle:
                    connection.close()
            # Once the idle ones are gone, their places serve again: /health answers itself.
            deadline = time.monotonic() + PATIENCE
            while True:
                _, _, body = request(port, "GET", "/health")
                if "ready" in json.loads(body) or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            self.assertEqual(json.loads(body)["ready"], False)


class ScriptTest(unittest.TestCase):
    """server.py run as the program runs it: its own fixed address, the token in the
    environment, the downloaded models in QUELTO_MODEL_ROOT."""

    def start(self, extra_env):
        env = {**os.environ, "PYTHONUNBUFFERED": "1", **extra_env}
        process = subprocess.Popen([sys.executable, str(SOURCE_DIR / "server.py")],
                                   cwd=SERVER_DIR, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        return process

    def wait_ready(self, process):
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            self.assertIsNone(process.poll(), "the server ended early")
            try:
                with socket.create_connection(("127.0.0.1", server.PORT), timeout=1) as probe:
                    probe.sendall(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1:7787\r\n"
                                  b"Connection: close\r\n\r\n")
                    if probe.recv(64).startswith(b"HTTP/1.1 200"):
                        return
            except OSError:
                pass
            time.sleep(0.1)
        self.fail("the server did not become ready")

    def test_the_script_serves_the_downloaded_and_shipped_voices(self):
        with tempfile.TemporaryDirectory() as folder:
            write_voice(folder, "downloaded_voice", {**SOUTH_MALE, "type": "regional"})
            process = self.start({"QUELTO_SERVER_TOKEN": TOKEN, "QUELTO_MODEL_ROOT": folder})
            self.wait_ready(process)
            self.assertEqual(list(ipv4_listeners(server.PORT)), ["127.0.0.1"])
            status, _, body = request(server.PORT, "GET", "/api/voices", AUTH)
            self.assertEqual(status, 200)
            self.assertIn("downloaded_voice", [v["id"] for v in json.loads(body)])
            process.kill()
            log = process.communicate()[0].decode("utf-8", "replace")
        self.assertNotIn(TOKEN, log)

    def test_the_script_ends_with_code_1_when_espeak_is_missing(self):
        with tempfile.TemporaryDirectory() as empty:
            process = self.start({"QUELTO_SERVER_TOKEN": TOKEN, "PATH": empty})
            log = process.communicate(timeout=PATIENCE)[0].decode("utf-8", "replace")
        self.assertEqual(process.returncode, 1)
        self.assertIn("Không tìm thấy espeak-ng", log)


def ipv4_listeners(port):
    """The local addresses of IPv4 sockets listening on the port, from /proc/net/tcp."""
    with open("/proc/net/tcp", encoding="ascii") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            address, hex_port = fields[1].split(":")
            if fields[3] == "0A" and int(hex_port, 16) == port:
                yield socket.inet_ntoa(bytes.fromhex(address)[::-1])


if __name__ == "__main__":
    unittest.main()
