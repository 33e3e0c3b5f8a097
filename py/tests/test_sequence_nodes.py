"""Video sequences from Python: editing nodes and durations, the frame at a time, a per-frame
sub-graph exported to MP4 and GIF, a clip made by ffmpeg opened by path, a source that is not
a file refused, and the tools a wait runs: stopped by Ctrl-C, and never outliving the process."""
import os
import signal
import subprocess
import sys
import time

import pytest

import _py
from test_image_road import encode_png

f = _py.float_constant_internal


def picture(width=8, height=6):
    rows = [[v for x in range(width) for v in (x * 30, y * 40, 128, 255)] for y in range(height)]
    image = _py.image_from_bytes_internal(_py.bytes_constant_internal(encode_png(width, height, rows, 8)))
    return _py.composition_from_image_internal(image)


def still(duration):
    return _py.sequence_from_composition_and_duration_internal(picture(), f(duration))


def error_of(context, graph):
    with pytest.raises(RuntimeError) as failure:
        graph.execute(context)
    return str(failure.value)


def test_editing_nodes_and_durations(context):
    cases = [
        (still(2.5), 2.5),
        (_py.sequence_reverse_internal(still(2.5)), 2.5),
        (_py.sequence_trim_front_internal(still(2.5), f(3)), 0.0),
        (_py.sequence_trim_back_internal(still(2.5), f(1)), 1.5),
        (_py.sequence_concatenate_internal(still(2.5), still(1)), 3.5),
        (_py.sequence_adjust_speed_internal(still(3), f(2)), 1.5),
    ]
    for graph, expected in cases:
        assert graph.execute(context).as_sequence().duration() == expected
        assert _py.sequence_duration_internal(graph).execute(context).as_float() == expected
    assert (error_of(context, _py.sequence_adjust_speed_internal(still(1), f(0)))
            == "Invalid input: speed must be greater than zero, got 0")
    assert (error_of(context, _py.sequence_composition_at_time_internal(still(1), f(1.5)))
            == "MovieRecipe time out of range: 1.5")


def test_per_frame_graph_exports_a_gif(context, tmp_path):
    time = _py.input_internal(_py.TypeDefinition.from_name("Float"))
    frame = _py.composition_brightness_adjust_internal(picture(), time)
    sequence = _py.sequence_graph_internal(f(1), time, frame)
    movie = sequence.execute(context).as_sequence()
    assert movie.duration() == 1.0
    gif = movie.export_gif(context, 6)
    assert gif[:6] == b"GIF89a"
    path = tmp_path / "a.gif"
    path.write_bytes(gif)
    probed = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=nb_read_frames,width,height", "-of", "csv=p=0", str(path)],
        capture_output=True, text=True, check=True).stdout.strip()
    assert probed == "8,6,6"
    with pytest.raises(RuntimeError) as refused:
        movie.export_gif(context, 0)
    assert str(refused.value) == "Invalid input: frame rate must be greater than zero, got 0"


def test_sequence_to_mp4_and_a_clip_by_path(context, tmp_path):
    clip = tmp_path / "clip.mp4"
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                    "testsrc=duration=1:size=32x24:rate=10", "-pix_fmt", "yuv420p", str(clip)],
                   check=True)
    sequence = _py.sequence_from_u_r_l_internal(_py.string_constant_internal("file://" + str(clip)))
    assert abs(sequence.execute(context).as_sequence().duration() - 1.0) < 0.05
    # Reversed after a trim, so that no frame is asked for at the very end of the clip.
    edited = _py.sequence_reverse_internal(_py.sequence_trim_back_internal(sequence, f(0.2)))
    mp4 = _py.sequence_to_mp4_internal(edited, _py.int_constant_internal(5))
    out = tmp_path / "out.mp4"
    assert _py.bytes_save_to_path_internal(mp4, _py.string_constant_internal(str(out))).execute(
        context).as_string() == str(out)
    probed = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=nb_read_frames,width,height", "-of", "csv=p=0", str(out)],
        capture_output=True, text=True, check=True).stdout.strip()
    assert probed == "32,24,4"
    assert (error_of(context, _py.sequence_from_u_r_l_internal(_py.string_constant_internal("concat:a|b")))
            == "Invalid input: a video source is a file path or an http or https URL, not a concat URL")


def test_a_source_that_is_not_a_regular_file_is_refused_at_once(context, tmp_path):
    fifo = tmp_path / "nobody writes.mp4"
    os.mkfifo(fifo)
    for source in (str(fifo), "file://" + str(fifo)):
        graph = _py.sequence_from_u_r_l_internal(_py.string_constant_internal(source))
        assert error_of(context, graph) == f"IO error: {fifo} is not a regular file"


# Probes a server that accepts and never answers: the probe waits for its stall limit.
_PROBE_A_SILENT_SERVER = """
import socket
import sys
import _py
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen()
url = "http://127.0.0.1:%d/clip.mp4" % server.getsockname()[1]
graph = _py.sequence_from_u_r_l_internal(_py.string_constant_internal(url))
context = _py.Context()
print("waiting", flush=True)
try:
    graph.execute(context)
except RuntimeError as failure:
    print(failure, flush=True)
"""


def test_ctrl_c_stops_a_probe_at_once():
    # The script leads a process group of its own, as a shell's foreground job does; Ctrl-C at
    # the terminal is SIGINT to that whole group, tools included.
    script = subprocess.Popen([sys.executable, "-c", _PROBE_A_SILENT_SERVER],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              start_new_session=True)
    try:
        assert script.stdout.readline() == "waiting\n"
        time.sleep(1)
        interrupted = time.monotonic()
        os.killpg(script.pid, signal.SIGINT)
        out, err = script.communicate(timeout=30)
        took = time.monotonic() - interrupted
    finally:
        script.kill()
        script.wait()
    assert took < 5, (out, err)
    assert "KeyboardInterrupt" in err or out == "Ffmpeg command failed\n", (out, err)


# For a script: leave_a_probe_running(context) leaves the stand-in probe below running for good
# and prints its pid. A graph joining a probe that never ends to one that fails, once the first
# has started, raises while the first still runs.
LEAVE_A_PROBE_RUNNING = """
import os
import _py
def leave_a_probe_running(context):
    stalled = _py.sequence_from_u_r_l_internal(_py.string_constant_internal("/dev/null/stalls.mp4"))
    failing = _py.sequence_from_u_r_l_internal(_py.string_constant_internal("/dev/null/fails.mp4"))
    try:
        _py.sequence_concatenate_internal(stalled, failing).execute(context)
    except RuntimeError:
        pass
    print(open(os.environ["PROBE_PID_FILE"]).read().strip(), flush=True)
"""

# Leaves a probe running, then ends in the way its argument names.
_END_WITH_A_PROBE_RUNNING = LEAVE_A_PROBE_RUNNING + """
import os
import signal
import sys
import time
import _py
ending = sys.argv[2]
context = _py.Context()
leave_a_probe_running(context)
if ending == "sys.exit":
    sys.exit(3)
if ending == "exception":
    raise ValueError("the script fails")
if ending in ("SIGTERM", "SIGKILL"):
    os.kill(os.getpid(), getattr(signal, ending))
    time.sleep(30)
"""

# The stand-in ffprobe: for the stalling source it says where it runs and sleeps; for the failing
# one it waits until the other has said so, then fails.
_PROBE_STAND_IN = """#!/bin/sh
case "$*" in
  *fails*)
    i=0
    while [ ! -e "$PROBE_PID_FILE" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done
    exit 1;;
esac
echo $$ > "$PROBE_PID_FILE.part" && mv "$PROBE_PID_FILE.part" "$PROBE_PID_FILE"
exec sleep 600
"""


def _gone(pid):
    # A process that goes between the open and the read makes the read fail with ESRCH.
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):
        return True


@pytest.mark.parametrize("ending", ["return", "sys.exit", "exception", "SIGTERM", "SIGKILL"])
def test_no_tool_outlives_the_process(tmp_path, ending):
    tools = tmp_path / "tools"
    tools.mkdir()
    probe = tools / "ffprobe"
    probe.write_text(_PROBE_STAND_IN)
    probe.chmod(0o700)
    pid_file = tmp_path / "probe.pid"
    env = dict(os.environ, PATH=f"{tools}:{os.environ['PATH']}", PROBE_PID_FILE=str(pid_file))
    # Neither source can be looked at, so both are left to the stand-in.
    done = subprocess.run([sys.executable, "-c", _END_WITH_A_PROBE_RUNNING, str(pid_file), ending],
                          env=env, capture_output=True, text=True, timeout=60)
    assert done.stdout.strip(), done.stderr[-2000:]
    pid = int(done.stdout.split()[0])
    try:
        deadline = time.monotonic() + 5
        while not _gone(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert _gone(pid), (ending, done.returncode, done.stderr[-2000:])
    finally:
        if not _gone(pid):
            os.kill(pid, signal.SIGKILL)
