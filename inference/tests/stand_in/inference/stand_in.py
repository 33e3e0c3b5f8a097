"""A stand-in for the inference servers: speaks their protocol on 127.0.0.1 and answers with
known masks and detections, so the clients can be tested without a model.

Started as the clients start the real servers (`-m inference.sam3_server --port P --device D`)
or directly by a test. Its behaviour comes from the environment it inherits:

  STAND_IN_LOG             file that gets one JSON line per start and per request
  STAND_IN_LISTEN_AFTER    seconds to wait before listening (a server that is ready late)
  STAND_IN_HEALTH_DELAY    seconds /health takes to answer
  STAND_IN_REQUEST_DELAY   seconds a segmentation or matte request takes
  STAND_IN_MODE            "ok" (default); "error" (status 500 with a text body); "refuse"
                           (status 422 with a text body); "late" (status 408, the server's own
                           time-out, with a text body); "busy" (status 429 with a text body);
                           "drop" (the connection closed with
                           no answer); "garbage" (bytes that are not HTTP); "outside"
                           (names a file outside the request's folder); "link" (names a link
                           inside the folder that points outside it); "no_path" (an answer
                           without the path key); "array" (the answer in array form);
                           "canned" (the answer in the file STAND_IN_ANSWER names: its status
                           on the first line, then the body's bytes as they are)
  STAND_IN_DETECTIONS      the detections file's JSON text (default: two detections)

The mask and the matte are grey PNG images of the input's size: value 200 on the left half,
0 on the right half, opaque.
"""
import argparse
import json
import os
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from PIL import Image

DEFAULT_DETECTIONS = [
    {"bbox": [30.0, 40.0, 10.0, 20.0], "score": 0.9, "label": "cat", "extra": True},
    [[1.0, 2.0, 3.0, 4.0], 0.5, "dog"],
]


def log(entry):
    path = os.environ.get("STAND_IN_LOG")
    if path:
        with open(path, "a") as f:
            f.write(json.dumps(entry) + "\n")


def write_mask(input_path, output_path):
    width, height = Image.open(input_path).size
    mask = Image.new("L", (width, height), 0)
    mask.paste(200, (0, 0, (width + 1) // 2, height))
    mask.save(output_path, format="PNG")


def outside_file(text):
    fd, path = tempfile.mkstemp(prefix="stand-in-outside-")
    with os.fdopen(fd, "w") as f:
        f.write(text)
    return path


class Handler(BaseHTTPRequestHandler):
    kind = "sam3"

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="application/json"):
        data = body if isinstance(body, bytes) else body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path != "/health":
            return self.answer(404, "not found", "text/plain")
        time.sleep(float(os.environ.get("STAND_IN_HEALTH_DELAY", "0")))
        self.answer(200, '{"status":"ok"}')

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length).decode()
        log({"request": self.path, "body": raw,
             "content_type": self.headers.get("Content-Type")})
        time.sleep(float(os.environ.get("STAND_IN_REQUEST_DELAY", "0")))
        mode = os.environ.get("STAND_IN_MODE", "ok")
        if mode == "error":
            return self.answer(500, "model exploded", "text/plain")
        if mode == "refuse":
            return self.answer(422, "the image holds no pixels to segment", "text/plain")
        if mode == "late":
            return self.answer(408, "the model took too long", "text/plain")
        if mode == "busy":
            return self.answer(429, "too many requests, try again later", "text/plain")
        if mode == "canned":
            with open(os.environ["STAND_IN_ANSWER"], "rb") as f:
                status, _, body = f.read().partition(b"\n")
            return self.answer(int(status), body)
        if mode == "drop":
            self.close_connection = True
            return
        if mode == "garbage":
            self.close_connection = True
            self.wfile.write(b"\x00\x01 not an answer\r\n\r\n")
            return
        request = json.loads(raw)
        write_mask(request["input_path"], request["output_path"])
        folder = os.path.dirname(request["output_path"])
        if self.path == "/segment/image":
            key = "detections_json_path"
            text = os.environ.get("STAND_IN_DETECTIONS") or json.dumps(DEFAULT_DETECTIONS)
            path = os.path.join(folder, "detections.json")
            with open(path, "w") as f:
                f.write(text)
        elif self.path == "/remove_background":
            key = "matte_path"
            path = request["output_path"]
            text = None
        else:
            return self.answer(404, "not found", "text/plain")
        if mode == "outside":
            path = outside_file(text or "not a matte")
        elif mode == "link":
            target = outside_file(text or "not a matte")
            path = os.path.join(folder, "link")
            os.symlink(target, path)
        if mode == "no_path":
            return self.answer(200, json.dumps({"other": path}))
        if mode == "array":
            return self.answer(200, json.dumps([path]))
        self.answer(200, json.dumps({key: path, "elapsed_ms": 3}))


def main(kind):
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--device", required=True)
    parser.add_argument("--max-side")
    args = parser.parse_args()
    log({"start": kind, "argv": sys.argv[1:], "pythonpath": os.environ.get("PYTHONPATH"),
         "sid_is_own": os.getsid(0) == os.getpid()})
    time.sleep(float(os.environ.get("STAND_IN_LISTEN_AFTER", "0")))
    Handler.kind = kind
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    # Ends with the test that started it: it stops once the log file it writes to is gone.
    watch = os.environ.get("STAND_IN_LOG")
    if watch:
        def stop_when_log_removed():
            while os.path.exists(watch):
                time.sleep(0.2)
            server.shutdown()
        threading.Thread(target=stop_when_log_removed, daemon=True).start()
    server.serve_forever()
