"""The reference speech server of Sorelvian: Vietnamese speech from espeak-ng over HTTP.

It listens on 127.0.0.1:7787 only and answers requests whose Host header names exactly that
address (421 otherwise), so a web page that rebinds a host name to the loopback address gets
nothing from it. Every route but /health requires "Authorization: Bearer <token>" with the
token the program hands over in QUELTO_SERVER_TOKEN, compared in constant time (401
otherwise); the token is taken out of the environment at start, so the programs the server
runs never see it, and it is never logged.

/health answers 503 with "ready" false while the engine loads, then 200 with "ready" true and
"device" "cpu". A server that cannot load (no espeak-ng, no Vietnamese voices) logs why and
ends with exit code 1. The voices come from the model folders under QUELTO_MODEL_ROOT and the
server's own folder (voices.py).

Routes are the ROUTES table: a (method, path) key and a Route(handler); a handler takes an
http_api.Request and returns an http_api.Response. Its request.context is the ServerContext.

Standard library only; Python 3.9 or later.
"""

import hmac
import json
import os
import socket
import sys
import threading
import traceback
from dataclasses import dataclass, field
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from typing import Callable, Dict, List, Optional, Tuple

import espeak
import normalizer
import synthesis
import voices
from http_api import HttpError, Request, Response, error_response, json_response

HOST = "127.0.0.1"
PORT = 7787
SERVER_DIR = Path(__file__).resolve().parent.parent
MAX_BODY_BYTES = 16 * 1024 * 1024
# A connection that sends nothing for this long is closed, also in the middle of a request
# (a body shorter than its Content-Length), so a silent peer never holds a thread for good.
READ_TIMEOUT_SEC = 30.0
# Connections served at once; one more is answered 503 and closed at once, so a crowd of idle
# connections cannot make the server start a thread for each.
MAX_CONNECTIONS = 32


def log(line: str) -> None:
    print(line, file=sys.stderr, flush=True)


@dataclass
class ServerContext:
    """What the handlers share: the voice catalogue, and the engine once it has loaded."""

    voices: voices.VoiceCatalog
    espeak: Optional[str] = None
    library: Optional[str] = None  # espeak-ng's library, when it is there to speak with
    ready: threading.Event = field(default_factory=threading.Event)

    def find_voice(self, voice_id: str) -> Optional[dict]:
        """The engine settings ("espeak_voice", "pitch", "speed") of a voice, or None."""
        voice = self.voices.find(voice_id)
        return voice.engine_settings() if voice else None


@dataclass(frozen=True)
class Route:
    handler: Callable[[Request], Response]
    public: bool = False  # answered without the bearer token


def health(request: Request) -> Response:
    if not request.context.ready.is_set():
        return json_response({"ready": False, "message": "Máy đọc đang khởi động..."},
                             HTTPStatus.SERVICE_UNAVAILABLE)
    return json_response({"ready": True, "device": "cpu", "engine": "espeak-ng"})


ROUTES: Dict[Tuple[str, str], Route] = {
    ("GET", "/health"): Route(health, public=True),
    ("GET", "/api/voices"): Route(voices.handle_list),
    ("POST", "/synthesize"): Route(synthesis.handle_synthesize),
    ("POST", "/normalize"): Route(normalizer.handle_normalize),
}


def bearer_matches(header: Optional[str], token: str) -> bool:
    """Whether the Authorization header carries the token; an empty token matches nothing."""
    scheme, _, credentials = (header or "").partition(" ")
    if not token or scheme.lower() != "bearer":
        return False
    return hmac.compare_digest(credentials.encode("utf-8"), token.encode("utf-8"))


BUSY_REPLY = (b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8"
              b"\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s")


class SpeechServer(ThreadingHTTPServer):
    daemon_threads = True
    # Connections waiting to be accepted; beyond them a peer's connect stalls for seconds.
    request_queue_size = 128

    def __init__(self, context: ServerContext, token: str, routes: Dict[Tuple[str, str], Route],
                 port: int = PORT, read_timeout: float = READ_TIMEOUT_SEC,
                 max_connections: int = MAX_CONNECTIONS):
        self.context = context
        self.token = token
        self.routes = routes
        self.read_timeout = read_timeout
        self.slots = threading.BoundedSemaphore(max_connections)
        super().__init__((HOST, port), Handler)
        self.expected_host = f"{HOST}:{self.server_address[1]}"

    def process_request(self, request, client_address) -> None:
        if not self.slots.acquire(blocking=False):
            body = json.dumps({"message": "Máy đọc đang bận, thử lại sau"},
                              ensure_ascii=False).encode("utf-8")
            try:
                request.sendall(BUSY_REPLY % (len(body), body))
            except OSError:
                pass
            self.shutdown_request(request)
            return
        super().process_request(request, client_address)

    def process_request_thread(self, request, client_address) -> None:
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.slots.release()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server: SpeechServer

    def setup(self) -> None:
        # The socket's time-out covers every read and write of the connection.
        self.timeout = self.server.read_timeout
        super().setup()

    def log_message(self, format: str, *args) -> None:
        # The request line and status only: headers (the token) never reach the log.
        log("[server] " + (format % args))

    def do_GET(self) -> None:
        self.dispatch()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = do_GET

    def dispatch(self) -> None:
        try:
            response = self.respond()
        except HttpError as error:
            response = error_response(error.status, error.message)
            # The body of a refused request may be unread: the connection cannot go on.
            self.close_connection = True
        except Exception as error:  # a handler's fault must not kill the connection thread
            log("[server] lỗi xử lý yêu cầu:\n" + traceback.format_exc())
            response = error_response(HTTPStatus.INTERNAL_SERVER_ERROR, f"Lỗi máy chủ: {error}")
            self.close_connection = True
        self.send(response)

    def respond(self) -> Response:
        # Two Host headers leave it to each reader which one counts; only one is taken.
        if self.headers.get_all("Host") != [self.server.expected_host]:
            raise HttpError(HTTPStatus.MISDIRECTED_REQUEST, "Host không hợp lệ")
        path = self.path.split("?", 1)[0]
        route = self.server.routes.get((self.command, path))
        if not (route and route.public) and not bearer_matches(
                self.headers.get("Authorization"), self.server.token):
            # Unknown paths are refused the same way, so they reveal nothing without the token.
            raise HttpError(HTTPStatus.UNAUTHORIZED, "Unauthorized")
        if route is None:
            known = any(p == path for (_, p) in self.server.routes)
            raise HttpError(HTTPStatus.METHOD_NOT_ALLOWED if known else HTTPStatus.NOT_FOUND,
                            "Không có đường dẫn này")
        request = Request(self.command, path, {k.lower(): v for k, v in self.headers.items()},
                          self.read_body(), self.server.context)
        return route.handler(request)

    def read_body(self) -> bytes:
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            raise HttpError(HTTPStatus.LENGTH_REQUIRED, "Cần Content-Length")
        raw = self.headers.get("Content-Length", "0")
        if not raw.isdigit():
            raise HttpError(HTTPStatus.BAD_REQUEST, "Content-Length không hợp lệ")
        length = int(raw)
        if length > MAX_BODY_BYTES:
            raise HttpError(HTTPStatus.REQUEST_ENTITY_TOO_LARGE, "Yêu cầu quá lớn")
        try:
            body = self.rfile.read(length) if length else b""
        except socket.timeout:  # TimeoutError from Python 3.10 on
            raise HttpError(HTTPStatus.REQUEST_TIMEOUT, "Hết thời gian chờ nội dung yêu cầu")
        if len(body) < length:
            raise HttpError(HTTPStatus.BAD_REQUEST, "Nội dung yêu cầu ngắn hơn Content-Length")
        return body

    def send(self, response: Response) -> None:
        self.send_response(response.status)
        for name, value in response.headers:
            self.send_header(name, value)
        if response.status == HTTPStatus.UNAUTHORIZED:
            self.send_header("WWW-Authenticate", "Bearer")
        if response.stream is None:
            body = response.body or b""
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)
            return
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        pieces = response.stream
        try:
            for piece in pieces:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError):
            log("[server] máy khách đã ngắt kết nối giữa chừng")
        finally:
            close = getattr(pieces, "close", None)
            if close:
                close()


def load(context: ServerContext) -> None:
    """Loads the engine and marks the server ready; EngineError when it cannot speak."""
    context.espeak = espeak.load_engine()
    context.library = espeak.find_library()
    offered = context.voices.voices()
    if not offered:
        roots = ", ".join(str(root) for root in context.voices.roots)
        raise espeak.EngineError(f"Không có giọng đọc nào trong các thư mục mô hình: {roots}")
    log(f"[server] espeak-ng: {context.espeak} ({context.library or 'không có thư viện'}); "
        f"{len(offered)} giọng đọc")
    context.ready.set()


def main() -> int:
    token = os.environ.pop("QUELTO_SERVER_TOKEN", "")
    if not token:
        log("[server] QUELTO_SERVER_TOKEN trống: mọi yêu cầu trừ /health sẽ bị từ chối")
    roots = voices.model_roots(os.environ.get("QUELTO_MODEL_ROOT"), SERVER_DIR)
    context = ServerContext(voices.VoiceCatalog(roots))
    try:
        server = SpeechServer(context, token, ROUTES)
    except OSError as error:
        log(f"[server] không lắng nghe được {HOST}:{PORT}: {error}")
        return 1
    log(f"[server] lắng nghe tại http://{server.expected_host}; thư mục mô hình: "
        + ", ".join(str(root) for root in roots))

    failure: List[str] = []

    def load_then_serve() -> None:
        try:
            load(context)
        except espeak.EngineError as error:
            failure.append(str(error))
            server.shutdown()

    threading.Thread(target=load_then_serve, name="load", daemon=True).start()
    with server:
        server.serve_forever()
    if failure:
        log(f"[server] không khởi động được: {failure[0]}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
