"""The byte nodes from Python: loading by path and URL, saving, uploading, PNG encoding and the
sample image, with their error texts. A loopback HTTP server stands in for the network."""
import io
import json
import os
import subprocess
import sys

import pytest

import _py
from test_image_road import decode_png, encode_png


def s(text):
    return _py.string_constant_internal(text)


class _Server:
    def __init__(self, tmp_path):
        self.log_path = tmp_path / "requests.log"
        self.log_path.write_text("")
        script = os.path.join(os.path.dirname(__file__), "loopback_http_server.py")
        self.process = subprocess.Popen([sys.executable, script, str(self.log_path)],
                                        stdout=subprocess.PIPE, text=True)
        self.base = f"http://127.0.0.1:{int(self.process.stdout.readline())}"

    @property
    def log(self):
        """(method, target, content type, body) of each request so far."""
        rows = [json.loads(line) for line in self.log_path.read_text().splitlines()]
        return [(m, t, c, None if b is None else bytes.fromhex(b)) for m, t, c, b in rows]


@pytest.fixture
def server(tmp_path):
    served = _Server(tmp_path)
    yield served
    served.process.kill()
    served.process.wait()


def saved(run, bytes_graph, path):
    """The bytes a graph yields, by way of a save (Python has no reader for bytes)."""
    assert run(_py.bytes_save_to_path_internal(bytes_graph, s(str(path)))).as_string() == str(path)
    return path.read_bytes()


def error_of(run, graph):
    with pytest.raises(RuntimeError) as failure:
        run(graph)
    return str(failure.value)


def test_urls_fetch_once_and_follow_one_moved_answer(run, server, tmp_path):
    base = server.base
    assert saved(run, _py.bytes_from_u_r_l_internal(s(base + "/cat")), tmp_path / "a") == b"meow"
    assert saved(run, _py.bytes_from_u_r_l_internal(s(base + "/moved")), tmp_path / "b") == b"meow"
    assert saved(run, _py.bytes_from_u_r_l_internal(s(base + "/empty")), tmp_path / "c") == b""
    # Cached: the same locator is not fetched again.
    fetched = len(server.log)
    saved(run, _py.bytes_from_u_r_l_internal(s(base + "/cat")), tmp_path / "a")
    assert len(server.log) == fetched
    assert server.log[0][1] == "/cat?"

    for path, text in [
        ("/moved-twice", f"Network request failed: 301 at {base}/moved-twice"),
        ("/found", f"Network request failed: 302 at {base}/found"),
        ("/nothing", f"Network request failed: 404 at {base}/nothing"),
        ("/to-file", 'Internal error: unsupported URL scheme "file": only http and https URLs are '
                     "requested"),
    ]:
        assert error_of(run, _py.bytes_from_u_r_l_internal(s(base + path))) == text
    secret = base.replace("//", "//reader:s3cret@") + "/private"
    assert error_of(run, _py.bytes_from_u_r_l_internal(s(secret))) == (
        "Network request failed: 404 at " + secret.replace("s3cret", "***"))


@pytest.mark.parametrize("password", ["SECRET\tPW", "SECRET\r\nPW", "SE\x1b[2JCRET", "SE%41CRET",
                                      "SE@CRET", "SE:CRET", "SE CRET"])
def test_a_urls_password_never_shows_in_its_error(run, server, password):
    url = server.base.replace("//", f"//reader:{password}@") + "/private"
    shown = server.base.replace("//", "//reader:***@") + "/private"
    assert error_of(run, _py.bytes_from_u_r_l_internal(s(url))) == (
        "Network request failed: 404 at " + shown)
    assert server.log[-1][1] == "/private?"  # the request went out


def test_a_long_url_or_scheme_comes_back_escaped_and_cut(run, server):
    url = server.base + "/\x1b\n" + "p" * 60_000  # under the server's limit of a request line
    shown = server.base + "/\\u{1b}\\n"
    shown += "p" * (1000 - len(shown))
    assert error_of(run, _py.bytes_from_u_r_l_internal(s(url))) == (
        f"Network request failed: 404 at {shown}... ({len(url) - 994} more characters cut)")
    assert error_of(run, _py.bytes_from_u_r_l_internal(s("s" * 10_000_000 + ":x"))) == (
        'Internal error: unsupported URL scheme "' + "s" * 1000 +
        '... (9999000 more characters cut)": only http and https URLs are requested')


def test_paths_read_under_the_root_and_file_urls_anywhere(tmp_path, monkeypatch):
    (tmp_path / "images").mkdir()
    (tmp_path / "images" / "cat.png").write_bytes(b"cat")
    elsewhere = tmp_path.parent / (tmp_path.name + " elsewhere.bin")
    elsewhere.write_bytes(b"far")
    monkeypatch.chdir(tmp_path)
    context = _py.Context()  # its root is the working folder now
    run = lambda graph: graph.execute(context)
    out = tmp_path / "out.bin"
    try:
        for locator, content in [("images/cat.png", b"cat"), ("./images/cat.png", b"cat"),
                                 ("file://" + str(elsewhere).replace(" ", "%20"), b"far")]:
            assert saved(run, _py.bytes_from_u_r_l_internal(s(locator)), out) == content, locator
        refused = "Invalid input: File path must be relative and cannot contain '..'"
        for locator, text in [
            ("../" + elsewhere.name, refused),
            ("images/../images/cat.png", refused),
            (str(elsewhere), refused),
            ("images/none.png", "IO error: No such file or directory (os error 2)"),
            ("file://elsewhere/" + str(elsewhere), "Invalid URL"),
        ]:
            assert error_of(run, _py.bytes_from_u_r_l_internal(s(locator))) == text, locator
    finally:
        elsewhere.unlink()


def test_saves_create_folders_and_replace_whole_files(run, tmp_path):
    target = tmp_path / "out" / "a" / "b" / "c.bin"
    assert saved(run, _py.bytes_constant_internal(b"first, longer"), target) == b"first, longer"
    assert saved(run, _py.bytes_constant_internal(b"short"), target) == b"short"
    assert sorted(os.listdir(target.parent)) == ["c.bin"]
    (tmp_path / "folder").mkdir()
    save = _py.bytes_save_to_path_internal(_py.bytes_constant_internal(b"x"), s(str(tmp_path / "folder")))
    assert error_of(run, save) == "IO error: Is a directory (os error 21)"
    # Not cached: a second execution writes again.
    graph = _py.bytes_save_to_path_internal(_py.bytes_constant_internal(b"again"), s(str(target)))
    run(graph)
    target.write_bytes(b"changed")
    run(graph)
    assert target.read_bytes() == b"again"


def test_strings_with_a_nul_byte_are_refused_never_cut(run, tmp_path):
    """Each string below would, cut at its NUL, name something that exists and be used."""
    kept = tmp_path / "out"
    kept.write_bytes(b"kept")
    readable = "file://" + str(kept)
    x = _py.bytes_constant_internal(b"x")
    locator = "the path or URL holds a NUL byte"
    for graph, text in [
        (_py.bytes_from_u_r_l_internal(s(readable + "\0.png")), locator),
        (_py.font_from_path_internal(s(readable + "\0.ttf")), locator),
        (_py.composition_from_path_internal(s(readable + "\0.png")), locator),
        (_py.bytes_from_u_r_l_internal(s(readable + "%00.png")), "the file path holds a NUL byte"),
        (_py.bytes_save_to_path_internal(x, s(str(kept) + "\0evil")), "the file path holds a NUL byte"),
        (_py.upload_bytes_internal(x, s("http://127.0.0.1:9/\0"), s("a/b")), "the URL holds a NUL byte"),
        (_py.sequence_from_u_r_l_internal(s(str(kept) + "\0.mp4")), "the video source holds a NUL byte"),
    ]:
        assert error_of(run, graph) == "Invalid input: " + text
    assert kept.read_bytes() == b"kept"
    assert os.listdir(tmp_path) == ["out"]


def test_loads_read_regular_files_only(run, tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    for path in ["/dev/zero", str(fifo)]:
        graph = _py.bytes_from_u_r_l_internal(s("file://" + path))
        assert error_of(run, graph) == f"IO error: {path} is not a regular file"


def test_saves_write_into_devices_in_place(run):
    save = _py.bytes_save_to_path_internal(_py.bytes_constant_internal(b"x"), s("/dev/full"))
    assert error_of(run, save) == "IO error: No space left on device (os error 28)"
    assert os.path.exists("/dev/full") and not os.path.isfile("/dev/full")


_FIFO_SAVES = """
import os, sys
import _py
folder = sys.argv[1]
context = _py.Context()
def save(data, path):
    graph = _py.bytes_save_to_path_internal(_py.bytes_constant_internal(data),
                                            _py.string_constant_internal(path))
    try:
        return graph.execute(context).as_string()
    except RuntimeError as failure:
        return str(failure)
# More saves than the pool has workers, each onto a FIFO nobody reads.
for i in range((os.cpu_count() or 1) + 1):
    path = os.path.join(folder, f"pipe{i}")
    os.mkfifo(path)
    print(save(b"x", path))
print(save(b"after", os.path.join(folder, "file")))
"""


def test_saves_onto_fifos_nobody_reads_fail_at_once(tmp_path):
    # In a process of its own: a save that waited for a reader would hang it for good.
    done = subprocess.run([sys.executable, "-c", _FIFO_SAVES, str(tmp_path)], capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    pipes = len(lines) - 1
    assert pipes >= 2
    assert lines[:-1] == [f"IO error: cannot save to {tmp_path}/pipe{i}: nobody is reading it"
                          for i in range(pipes)]
    assert lines[-1] == str(tmp_path / "file")
    assert (tmp_path / "file").read_bytes() == b"after"


_STREAM_SAVE = """
import sys
import _py
graph = _py.bytes_save_to_path_internal(_py.bytes_constant_internal(bytes(range(256)) * 4096),
                                        _py.string_constant_internal(sys.argv[1]))
graph.execute(_py.Context())
"""


def test_saves_to_the_standard_streams_write_what_they_lead_to(tmp_path):
    data = bytes(range(256)) * 4096  # 1 MiB: more than a pipe holds at once
    for path, stream in [("/dev/stdout", "stdout"), ("/dev/stderr", "stderr")]:
        done = subprocess.run([sys.executable, "-c", _STREAM_SAVE, path], capture_output=True,
                              timeout=60)
        assert done.returncode == 0, done.stderr[-2000:]
        # The context's lines about the GPU come first on stderr.
        output = getattr(done, stream)
        before = output[:len(output) - len(data)]
        assert output[len(before):] == data, path
        assert all(line.startswith(b"[zanbrel] ") for line in before.splitlines()), path
    # A file the stream is redirected into is written where the stream stands, not replaced, and
    # what lies beyond the saved bytes stays.
    target = tmp_path / "out.bin"
    target.write_bytes(b"x" * (2 << 20))
    before = target.stat().st_ino
    with open(target, "r+b") as stdout:
        done = subprocess.run([sys.executable, "-c", _STREAM_SAVE, "/dev/stdout"], stdout=stdout,
                              stderr=subprocess.PIPE, timeout=60)
    assert done.returncode == 0, done.stderr[-2000:]
    assert target.read_bytes() == data + b"x" * (1 << 20)
    assert target.stat().st_ino == before
    assert os.listdir(tmp_path) == ["out.bin"]


_STREAM_SAVE_BETWEEN_WRITES = """
import os
import _py
os.write(1, b"before\\n")
graph = _py.bytes_save_to_path_internal(_py.bytes_constant_internal(b"SAVED" * 1000),
                                        _py.string_constant_internal("/dev/stdout"))
graph.execute(_py.Context())
os.write(1, b"after\\n")
"""


def test_saves_to_standard_output_sent_to_a_file_keep_what_the_process_writes(tmp_path):
    # As `prog >> log` onto a log holding a line, and as `prog > out`: the saved bytes come where
    # the process's own next write would, and nothing it wrote is lost or written over.
    target = tmp_path / "log.txt"
    for mode, kept in [("ab", b"a line\n"), ("wb", b"")]:
        target.write_bytes(b"a line\n")
        with open(target, mode) as stdout:
            done = subprocess.run([sys.executable, "-c", _STREAM_SAVE_BETWEEN_WRITES],
                                  stdout=stdout, stderr=subprocess.PIPE, timeout=60)
        assert done.returncode == 0, done.stderr[-2000:]
        assert target.read_bytes() == kept + b"before\n" + b"SAVED" * 1000 + b"after\n", mode
    assert os.listdir(tmp_path) == ["log.txt"]


def test_uploads_put_the_bytes_with_their_type(run, server):
    def upload(data, path, kind="image/png"):
        return _py.upload_bytes_internal(_py.bytes_constant_internal(data), s(server.base + path), s(kind))

    assert run(upload(b"\x89payload", "/upload")).type_name() == "Void"
    assert run(upload(b"", "/upload", "text/plain")).type_name() == "Void"
    assert server.log == [("PUT", "/upload?", "image/png", b"\x89payload"),
                          ("PUT", "/upload?", "text/plain", b"")]
    assert error_of(run, upload(b"x", "/moved")) == f"Network request failed: 301 at {server.base}/moved"
    assert error_of(run, upload(b"x", "/closed")) == f"Network request failed: 403 at {server.base}/closed"
    not_url = _py.upload_bytes_internal(_py.bytes_constant_internal(b"x"), s("not a url"), s("a/b"))
    assert error_of(run, not_url) == "String is not a URL"
    assert len(server.log) == 4


@pytest.mark.parametrize("kind, shown", [
    ("image/png\r\nX-Injected: yes", r'"image/png\r\nX-Injected: yes"'),
    ("image/png\nX-Injected: yes", r'"image/png\nX-Injected: yes"'),
    ("image/png\r", r'"image/png\r"'),
    ("image/png\0", r'"image/png\0"'),
    ("image/\x1bpng", r'"image/\u{1b}png"'),
    ("image/png\x7f", r'"image/png\u{7f}"'),
])
def test_uploads_refuse_a_content_type_that_would_add_headers(run, server, kind, shown):
    upload = _py.upload_bytes_internal(_py.bytes_constant_internal(b"x"), s(server.base + "/upload"),
                                       s(kind))
    assert error_of(run, upload) == f"Invalid input: the Content-Type header {shown} holds a control character"
    assert server.log == []


@pytest.mark.parametrize("variable", ["http_proxy", "all_proxy"])
def test_a_proxy_from_the_environment_shows_no_password(run, server, monkeypatch, variable):
    for name in ["http_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"]:
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv(variable, "http://puser:PX CRET\x1b[2J@127.0.0.1:1")
    text = error_of(run, _py.bytes_from_u_r_l_internal(s(server.base + "/cat")))
    # The HTTP library words the failure; whatever its words, they hide the password.
    assert text.startswith("Internal error: ") and "http://puser:***@127.0.0.1:1" in text, text
    assert "CRET" not in text and "\x1b" not in text, text
    assert server.log == []


def test_images_encode_to_new_png_files(run, tmp_path):
    rows = [[255, 0, 0, 255, 0, 0, 255, 128]]
    png = encode_png(2, 1, rows, 8)
    image = _py.image_from_bytes_internal(_py.bytes_constant_internal(png))
    data = saved(run, _py.image_to_bytes_internal(image), tmp_path / "out.png")
    assert data != png
    width, height, depth, decoded = decode_png(data)
    assert (width, height, depth, decoded) == (2, 1, 8, rows)

    from PIL import Image
    buffer = io.BytesIO()
    Image.new("RGB", (4, 4), (10, 200, 30)).save(buffer, "JPEG")
    jpeg = _py.image_from_bytes_internal(_py.bytes_constant_internal(buffer.getvalue()))
    assert error_of(run, _py.image_to_bytes_internal(jpeg)).startswith(
        "Invalid input: a decoded JPEG image has no PNG encoding")
    rendered = _py.composition_render_to_image_internal(_py.composition_from_image_internal(jpeg))
    assert saved(run, _py.image_to_bytes_internal(rendered), tmp_path / "j.png")[:4] == b"\x89PNG"


def test_sample_image_loads_or_fails_with_the_network_error(run):
    graph = _py.composition_zelvi_women_with_parasol_internal()
    try:
        value = run(graph)
    except RuntimeError as failure:
        # Without network access (as on the build machines) the fetch fails in the client.
        assert str(failure).startswith("Internal error: "), str(failure)
    else:
        assert value.type_name() == "Composition"


_SAVE_CUT_OFF = """
import sys
import time
import _py
folder, ending = sys.argv[1], sys.argv[2]
def save(data, path):
    return _py.bytes_save_to_path_internal(_py.bytes_constant_internal(data),
                                           _py.string_constant_internal(path))
# A folder cannot be saved to: that save fails at once, while the big one still writes.
big = save(bytes(300_000_000), folder + "/big.bin")
both = _py.list_append_internal(_py.list_append_internal(_py.string_list_empty_internal(), big),
                                save(b"x", folder))
context = _py.Context()
try:
    both.execute(context)
except RuntimeError as failure:
    print(failure)
    # Long enough for the big save to have its file, far too short for it to be written.
    time.sleep(0.05)
    if ending == "exit":
        sys.exit(3)
    if ending == "raise":
        raise
"""


@pytest.mark.parametrize("ending, code", [("return", 0), ("exit", 3), ("raise", 1)])
def test_a_process_ending_while_a_save_writes_leaves_no_temporary_file(tmp_path, ending, code):
    # The execution fails while the big save goes on; then the program returns, calls sys.exit
    # or lets the error go uncaught. The big file is then whole or absent, and nothing else is there.
    done = subprocess.run([sys.executable, "-c", _SAVE_CUT_OFF, str(tmp_path), ending],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == code, done.stderr[-2000:]
    assert "Is a directory" in done.stdout + done.stderr
    left = os.listdir(tmp_path)
    assert left in ([], ["big.bin"]), left
    if left:
        assert (tmp_path / "big.bin").stat().st_size == 300_000_000
