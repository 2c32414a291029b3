"""Shared pieces of the reference server's tests: its sources on the import path, model
folders in temporary roots, and a server running on a free loopback port."""

import contextlib
import http.client
import json
import sys
import threading
from pathlib import Path

SERVER_DIR = Path(__file__).resolve().parents[2] / "resources" / "99_audio_generation"
SOURCE_DIR = SERVER_DIR / "04_src"
if str(SOURCE_DIR) not in sys.path:
    sys.path.insert(0, str(SOURCE_DIR))

import server  # noqa: E402
import voices  # noqa: E402

# How long a test waits for the server before it fails: far beyond any answer, also on a busy
# machine.
PATIENCE = 60

SOUTH_MALE = {"name": "Nam Miền Nam", "details": "Giọng Nam", "type": "default",
              "espeak_voice": "vi-vn-x-south+m3", "pitch": 40, "speed": 165}


def write_voice(root, voice_id, definition, rvc=False):
    """A voice folder with its voice.json (a dict, or raw bytes written as they are)."""
    models = Path(root) / "01_Model"
    folder = (models / "RVC" if rvc else models / "Sorelvian_Voice_Model" / "Refer_audio") / voice_id
    folder.mkdir(parents=True, exist_ok=True)
    data = definition if isinstance(definition, bytes) else json.dumps(definition).encode("utf-8")
    (folder / voices.VOICE_FILE).write_bytes(data)
    return folder


@contextlib.contextmanager
def running_server(context, token="secret-token", routes=None, **limits):
    """The server on a free port of 127.0.0.1, serving from a thread while the block runs;
    the block gets the port. limits: the server's read_timeout and max_connections."""
    speech = server.SpeechServer(context, token, routes or server.ROUTES, port=0, **limits)
    thread = threading.Thread(target=speech.serve_forever, daemon=True)
    thread.start()
    try:
        yield speech.server_address[1]
    finally:
        speech.shutdown()
        speech.server_close()
        thread.join()


def request(port, method, path, headers=None, body=None, host=None):
    """(status, headers, body bytes) of one request to 127.0.0.1; Host names that address
    unless given."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=PATIENCE)
    try:
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        connection.putheader("Host", host if host is not None else f"127.0.0.1:{port}")
        for name, value in (headers or {}).items():
            connection.putheader(name, value)
        data = body or b""
        if data:
            connection.putheader("Content-Length", str(len(data)))
        connection.endheaders(data)
        reply = connection.getresponse()
        return reply.status, dict(reply.getheaders()), reply.read()
    finally:
        connection.close()
