"""The file-conversion nodes from Python: each image and video target through the real `convert`
and `ffmpeg`, their input checks and failures with their texts, refused inputs, and the cache
that spares a second run of the tool."""
import os
import shutil
import signal
import subprocess
import sys
import time

import pytest

import _py
from test_image_road import encode_png

PNG = encode_png(2, 2, [[255, 0, 0, 255, 0, 255, 0, 255], [0, 0, 255, 255, 9, 9, 9, 128]], 8)


def b(data):
    return _py.bytes_constant_internal(data)


def i(value):
    return _py.int_constant_internal(value)


def bytes_of(run, graph, tmp_path):
    """The bytes a graph yields, by way of a save (Python has no reader for bytes)."""
    path = tmp_path / "out"
    run(_py.bytes_save_to_path_internal(graph, _py.string_constant_internal(str(path))))
    return path.read_bytes()


def error_of(run, graph):
    with pytest.raises(RuntimeError) as failure:
        run(graph)
    return str(failure.value)


@pytest.fixture(scope="module")
def mp4(tmp_path_factory):
    path = tmp_path_factory.mktemp("video") / "clip.mp4"
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x32:rate=5",
                    "-t", "1", "-pix_fmt", "yuv420p", str(path)], check=True)
    return path.read_bytes()


@pytest.mark.parametrize("node, magic_at, magic", [
    (lambda data: _py.file_convert_image_to_bmp_internal(data), 0, b"BM"),
    (lambda data: _py.file_convert_image_to_png_internal(data), 0, b"\x89PNG\r\n\x1a\n"),
    (lambda data: _py.file_convert_image_to_tiff_internal(data), 0, b"II*\x00"),
    (lambda data: _py.file_convert_image_to_jpeg_internal(data, i(85)), 0, b"\xff\xd8"),
    (lambda data: _py.file_convert_image_to_web_p_internal(data, i(85)), 8, b"WEBP"),
    (lambda data: _py.file_convert_image_to_heic_internal(data, i(85)), 4, b"ftypheic"),
])
def test_images_convert_to_each_target(run, tmp_path, node, magic_at, magic):
    out = bytes_of(run, node(b(PNG)), tmp_path)
    assert out[magic_at:magic_at + len(magic)] == magic
    assert out != PNG


@pytest.mark.parametrize("node, magic_at, magic", [
    (lambda data: _py.file_convert_video_to_m_p4_internal(data), 4, b"ftyp"),
    (lambda data: _py.file_convert_video_to_web_m_internal(data), 0, b"\x1a\x45\xdf\xa3"),
    (lambda data: _py.file_convert_video_to_gif_internal(data, i(5)), 0, b"GIF89a"),
])
def test_videos_convert_to_each_target(run, tmp_path, mp4, node, magic_at, magic):
    out = bytes_of(run, node(b(mp4)), tmp_path)
    assert out[magic_at:magic_at + len(magic)] == magic


@pytest.mark.parametrize("graph, message", [
    (lambda: _py.file_convert_image_to_png_internal(_py.string_constant_internal("x.png")),
     "Invalid input: expected type Bytes"),
    (lambda: _py.file_convert_image_to_jpeg_internal(i(1), _py.float_constant_internal(85.0)),
     "Invalid input: expected type Bytes"),
    (lambda: _py.file_convert_image_to_jpeg_internal(b(PNG), _py.float_constant_internal(85.0)),
     "Invalid input: expected type Int"),
    (lambda: _py.file_convert_video_to_gif_internal(b(b""), _py.float_constant_internal(5.0)),
     "Invalid input: expected type Int"),
    # Bytes of no accepted format never reach the tool.
    (lambda: _py.file_convert_image_to_png_internal(b(b"<svg xmlns='http://www.w3.org/2000/svg'/>")),
     "ImageMagick command failed"),
    (lambda: _py.file_convert_image_to_web_p_internal(b(b""), i(80)), "ImageMagick command failed"),
    (lambda: _py.file_convert_video_to_m_p4_internal(b(b"#EXTM3U\n#EXTINF:1,\n/etc/passwd\n")),
     "Ffmpeg command failed"),
    # A broken PNG reaches `convert`, which fails.
    (lambda: _py.file_convert_image_to_bmp_internal(b(PNG[:20])), "ImageMagick command failed"),
])
def test_input_checks_and_failures(run, graph, message):
    assert error_of(run, graph()) == message


def test_a_failing_tool_prints_its_command_and_error_output(run, mp4, capfd):
    assert error_of(run, _py.file_convert_video_to_gif_internal(b(mp4), i(-1))) == (
        "Ffmpeg command failed")
    printed = capfd.readouterr().err
    assert printed.startswith("ffmpeg command failed with status exit status: 1: ffmpeg -y ")
    assert " -vf fps=-1,palettegen " in printed
    assert "\nstderr:\n" in printed
    assert "paletteuse" not in printed  # the second run is not made


def test_the_same_conversion_runs_the_tool_once(run, tmp_path, monkeypatch):
    log = tmp_path / "runs.log"
    stand_in = tmp_path / "convert"
    real = shutil.which("convert", path="/usr/bin")
    stand_in.write_text(f'#!/bin/sh\necho run >> "{log}"\nexec {real} "$@"\n')
    stand_in.chmod(0o755)
    monkeypatch.setenv("PATH", f"{tmp_path}:{os.environ['PATH']}")
    unique = encode_png(1, 1, [[1, 2, 3, 255]], 8)
    first = bytes_of(run, _py.file_convert_image_to_jpeg_internal(b(unique), i(-7)), tmp_path)
    again = bytes_of(run, _py.file_convert_image_to_jpeg_internal(b(unique), i(-7)), tmp_path)
    assert first == again and first[:2] == b"\xff\xd8"
    assert log.read_text() == "run\n"


# A tool that, as ffmpeg does, catches Ctrl-C to finish its work (here 30 s of it) first. Its
# sleeps are killed by the SIGINT to the group; the loop goes on.
_FINISHES_ITS_WORK_ON_SIGINT = """#!/bin/sh
echo $$ > "$STAND_IN_PID_FILE"
trap 'echo finishing >&2' INT
i=0
while [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done
"""

# Runs one conversion in a process group of its own, as a shell's foreground job.
_CONVERT = """
import sys
import _py
graph = getattr(_py, sys.argv[1])(_py.bytes_constant_internal(open(sys.argv[2], "rb").read()))
context = _py.Context()
try:
    graph.execute(context)
    print("finished", flush=True)
except RuntimeError as failure:
    print(failure, flush=True)
"""


def _running(pid):
    # A process that goes between the open and the read makes the read fail with ESRCH.
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


@pytest.mark.parametrize("program, node, data", [
    ("ffmpeg", "file_convert_video_to_web_m_internal", b"\0\0\0\x18ftypmp42" + bytes(64)),
    ("convert", "file_convert_image_to_png_internal", PNG),
])
def test_ctrl_c_ends_a_conversion_whose_tool_finishes_its_work_first(tmp_path, program, node, data):
    tools = tmp_path / "tools"
    tools.mkdir()
    (tools / program).write_text(_FINISHES_ITS_WORK_ON_SIGINT)
    (tools / program).chmod(0o700)
    (tmp_path / "input").write_bytes(data)
    pid_file = tmp_path / "tool.pid"
    env = dict(os.environ, PATH=f"{tools}:{os.environ['PATH']}", STAND_IN_PID_FILE=str(pid_file))
    script = subprocess.Popen([sys.executable, "-c", _CONVERT, node, str(tmp_path / "input")],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              start_new_session=True)
    tool = None
    try:
        deadline = time.monotonic() + 30
        while not pid_file.exists() or not pid_file.read_text().strip():
            assert time.monotonic() < deadline and script.poll() is None, script.communicate()
            time.sleep(0.05)
        tool = int(pid_file.read_text())
        interrupted = time.monotonic()
        os.killpg(script.pid, signal.SIGINT)  # Ctrl-C at the terminal
        out, err = script.communicate(timeout=60)
        took = time.monotonic() - interrupted
        while _running(tool) and time.monotonic() < interrupted + took + 2:
            time.sleep(0.05)
        assert took < 5, (took, out, err)
        assert "KeyboardInterrupt" in err, (out, err)
        # Nothing of the given-up run is reported as a failure of the tool.
        assert "command failed" not in err, err
        assert not _running(tool)
    finally:
        script.kill()
        script.wait()
        if tool and _running(tool):
            os.kill(tool, signal.SIGKILL)
