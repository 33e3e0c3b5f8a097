"""A loopback HTTP server for the byte-node tests, run as its own process: execute() holds the
interpreter lock while it waits, so a server thread in the test process could never answer.

    python3 loopback_http_server.py LOG_FILE

prints its port on the first line of standard output, then serves until killed; every request is
appended to LOG_FILE as one JSON line [method, target, content type, body as hex]."""
import http.server
import json
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    routes = {
        "/cat": (200, {}, b"meow"),
        "/empty": (200, {}, b""),
        "/moved": (301, {"Location": "/cat"}, b""),
        "/moved-twice": (301, {"Location": "/moved"}, b""),
        "/found": (302, {"Location": "/cat"}, b""),
        "/to-file": (301, {"Location": "file:///etc/hostname"}, b""),
    }

    def _log(self, body):
        with open(self.server.log_path, "a") as log:
            log.write(json.dumps([self.command, self.path, self.headers.get("Content-Type"),
                                  body.hex() if body is not None else None]) + "\n")

    def _answer(self, status, headers, body):
        self.send_response(status)
        for name, value in headers.items():
            # Relative targets point back at this server.
            self.send_header(name, self.server.base + value if value.startswith("/") else value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self._log(None)
        self._answer(*self.routes.get(self.path.split("?")[0], (404, {}, b"gone")))

    def do_PUT(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self._log(body)
        self._answer({"/upload?": 201, "/moved?": 301}.get(self.path, 403), {}, b"")

    def log_message(self, *args):
        pass


if __name__ == "__main__":
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    httpd.base = f"http://127.0.0.1:{httpd.server_port}"
    httpd.log_path = sys.argv[1]
    print(httpd.server_port, flush=True)
    httpd.serve_forever()
