"""The HTTP vocabulary that the server's route handlers speak.

A handler takes a Request and returns a Response; to refuse a request it raises HttpError,
which the server answers with the status and a JSON object {"message": ...}. Handlers reach
what the server has loaded (the voice catalogue, the espeak-ng program) through
request.context.
"""

import json
from dataclasses import dataclass, field
from typing import Any, Dict, Iterable, Iterator, List, Optional, Tuple


class HttpError(Exception):
    def __init__(self, status: int, message: str):
        super().__init__(message)
        self.status = status
        self.message = message


@dataclass
class Request:
    method: str
    path: str
    headers: Dict[str, str]  # names in lower case
    body: bytes
    context: Any

    def json(self) -> Any:
        """The body as JSON; a body that is not UTF-8 JSON, or nests deeper than the reader
        can follow, is refused with 400."""
        try:
            return json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as error:
            raise HttpError(400, f"Yêu cầu không hợp lệ: {error}") from error
        except RecursionError as error:
            raise HttpError(400, "Yêu cầu không hợp lệ: JSON lồng nhau quá sâu") from error


@dataclass
class Response:
    status: int = 200
    headers: List[Tuple[str, str]] = field(default_factory=list)
    # A whole body, or a stream of pieces sent as they come (chunked) when body is None.
    body: Optional[bytes] = b""
    stream: Optional[Iterator[bytes]] = None


def json_response(value: Any, status: int = 200) -> Response:
    data = json.dumps(value, ensure_ascii=False).encode("utf-8")
    return Response(status, [("Content-Type", "application/json; charset=utf-8")], data)


def error_response(status: int, message: str) -> Response:
    return json_response({"message": message}, status)


def sse_block(event: Dict[str, Any]) -> bytes:
    """One server-sent event carrying the JSON object on its data line."""
    return b"data: " + json.dumps(event, ensure_ascii=False).encode("utf-8") + b"\n\n"


def event_stream(events: Iterable[Dict[str, Any]]) -> Response:
    """A reply that sends each event as soon as the iterable yields it. When the client goes
    away, the iterable (a generator) is closed, so its clean-up runs."""

    def pieces() -> Iterator[bytes]:
        iterator = iter(events)
        try:
            for event in iterator:
                yield sse_block(event)
        except Exception as error:  # noqa: BLE001 - whatever broke, the client gets its end
            # A fault inside the events still ends the stream the way the client reads an end:
            # with an "error" event, followed by the reply's own final chunk.
            yield sse_block({"event": "error", "message": f"Lỗi máy chủ: {error}"})
        finally:
            close = getattr(iterator, "close", None)
            if close:
                close()

    headers = [("Content-Type", "text/event-stream; charset=utf-8"), ("Cache-Control", "no-cache")]
    return Response(200, headers, None, pieces())
