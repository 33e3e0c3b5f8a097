"""How a process using the module ends: a forked child leaves the parent's saves, scratch folder,
device and threads alone and ends at once; a save keeps the folder it started in when the program
changes its working folder; Ctrl-C, or a signal handler that raises, ends the wait for saves at
the end at once, even while a write does not return, and another ends the wait for the removal
of their temporary files; the status a handler asks for leaves no tool of a keeper that cannot
answer. Each case runs in a program of its own."""
import json
import os
import signal
import subprocess
import sys
import time

import pytest

# What the programs below share: a save of many bytes left running by an execution that failed.
_COMMON = """
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import _py

def save(data, path):
    return _py.bytes_save_to_path_internal(_py.bytes_constant_internal(data),
                                           _py.string_constant_internal(path))

# Holds a FIFO open without reading it until a temporary file of the save named by its third
# argument shows up in the folder named by its second, and the FIFO's own save has written into
# it (else that save could come after the reader went, and fail otherwise), then goes. A process
# of its own, as execute() keeps the interpreter lock.
READER = '''
import os, select, sys, time
fifo, folder, name = sys.argv[1:4]
held = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
print(flush=True)
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    if (any(entry.startswith("." + name + ".") for entry in os.listdir(folder))
            and select.select([held], [], [], 0)[0]):
        break
    time.sleep(0.001)
os.close(held)
'''

def leave_save_running(context, path, size):
    # The other save goes into a FIFO whose reader takes nothing and goes as soon as the big save
    # writes: that save then fails ("Broken pipe"), and the execution with it, while the big one
    # writes on.
    folder, name = os.path.split(path)
    folder = folder or "."
    pipes = tempfile.mkdtemp()
    fifo = os.path.join(pipes, "fifo")
    os.mkfifo(fifo)
    reader = subprocess.Popen([sys.executable, "-c", READER, fifo, folder, name],
                              stdout=subprocess.PIPE)
    reader.stdout.readline()
    both = _py.list_append_internal(
        _py.list_append_internal(_py.string_list_empty_internal(), save(bytes(size), path)),
        save(bytes(1 << 20), fifo))
    try:
        both.execute(context)
    except RuntimeError as failure:
        assert "Broken pipe" in str(failure), failure
    reader.wait()
    shutil.rmtree(pipes)
    if not any(entry.startswith("." + name + ".") for entry in os.listdir(folder)):
        sys.exit("the big save is not running")
"""


_FORK = _COMMON + """
folder, holding = sys.argv[1], sys.argv[2]
# What each refusal in a forked child says to do instead.
ADVICE = ("make the engine's objects in a process started with multiprocessing's spawn or "
          "forkserver method, or with subprocess")
scratch_root = os.path.join(os.environ["TMPDIR"], "zanbrel_scratch")
context = _py.Context()
if holding == "a save":
    leave_save_running(context, os.path.join(folder, "big.bin"), 300_000_000)
# Forks while the save writes, or while the context's threads and device are all there.
children = []
for _ in range(5):
    started = time.monotonic()
    child = os.fork()
    if child == 0:
        # The inherited context cannot run here, nor can a new one be made; dropping it must not
        # hang, nor harm the parent.
        refused = []
        for attempt in [lambda: save(b"child", os.path.join(folder, "child.bin")).execute(context),
                        _py.Context]:
            try:
                attempt()
            except RuntimeError as failure:
                refused.append(str(failure))
        del context
        sys.exit(0 if refused == [
            "this Context belongs to the process this one was forked from and cannot run here; "
            + ADVICE,
            "User input error: a new Context cannot be made in a process forked from one that "
            "had made a Context; " + ADVICE] else 7)
    _, status = os.waitpid(child, 0)
    children.append([time.monotonic() - started, os.waitstatus_to_exitcode(status)])
save(b"parent", os.path.join(folder, "after.bin")).execute(context)
print(json.dumps({"children": children, "scratch": os.listdir(scratch_root)}))
"""


@pytest.mark.parametrize("holding", ["a context", "a save"])
def test_a_forked_child_ends_at_once_and_leaves_the_parents_work_alone(tmp_path, holding):
    folder = tmp_path / "out"
    folder.mkdir()
    temp = tmp_path / "tmp"
    temp.mkdir()
    done = subprocess.run([sys.executable, "-c", _FORK, str(folder), holding],
                          capture_output=True, text=True, timeout=120,
                          env={**os.environ, "TMPDIR": str(temp)})
    assert done.returncode == 0, done.stderr[-2000:]
    assert "Failed to remove scratch directory" not in done.stderr
    report = json.loads(done.stdout.splitlines()[-1])
    for took, code in report["children"]:
        assert code == 0 and took < 5, report["children"]
    # The parent's scratch folder was there after its children ended; its end removed it.
    assert len(report["scratch"]) == 1, report
    assert os.listdir(temp / "zanbrel_scratch") == []
    assert (folder / "after.bin").read_bytes() == b"parent"
    expected = ["after.bin", "big.bin"] if holding == "a save" else ["after.bin"]
    assert sorted(os.listdir(folder)) == expected
    if holding == "a save":
        assert (folder / "big.bin").stat().st_size == 300_000_000


_MOVED = _COMMON + """
import atexit
first, second, ending = sys.argv[1], sys.argv[2], sys.argv[3]
if ending == "interrupt":
    # Registered after the module's own exit function, so it runs just before that one waits for
    # the saves. os.write itself, rather than a function of Python's: no line of Python runs
    # after the marker, where a Ctrl-C that came early would raise.
    atexit.register(os.write, 1, b"waiting for the saves\\n")
context = _py.Context()
os.chdir(first)
leave_save_running(context, "big.bin", int(sys.argv[4]))
os.chdir(second)
if ending == "wait":
    deadline = time.monotonic() + 60
    while "big.bin" not in os.listdir(first) and time.monotonic() < deadline:
        time.sleep(0.01)
print("ending", flush=True)
"""


def _run_moved(tmp_path, ending, size):
    first, second = tmp_path / "first", tmp_path / "second"
    first.mkdir()
    second.mkdir()
    program = subprocess.Popen(
        [sys.executable, "-c", _MOVED, str(first), str(second), ending, str(size)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return first, second, program


def test_a_save_stays_in_the_folder_it_started_in(tmp_path):
    first, second, program = _run_moved(tmp_path, "wait", 300_000_000)
    out, err = program.communicate(timeout=120)
    assert program.returncode == 0, err[-2000:]
    assert os.listdir(first) == ["big.bin"]
    assert (first / "big.bin").stat().st_size == 300_000_000
    assert os.listdir(second) == []


def test_ctrl_c_ends_the_wait_for_saves_and_leaves_no_temporary_file(tmp_path):
    # The save is still writing when the program ends, in another folder than the save's:
    # Ctrl-C during the end's wait ends the process at once, and its temporary file goes.
    first, second, program = _run_moved(tmp_path, "interrupt", 300_000_000)
    assert program.stdout.readline() == "ending\n"
    # The program is about to wait for the save: interrupt it as a terminal would.
    assert program.stdout.readline() == "waiting for the saves\n"
    assert any(entry.startswith(".big.bin.") for entry in os.listdir(first)), \
        "the save ended before the interruption"
    interrupted = time.monotonic()
    program.send_signal(signal.SIGINT)
    out, err = program.communicate(timeout=120)
    took = time.monotonic() - interrupted
    assert took < 2, took
    assert "[zanbrel] interrupted: the saves still writing are given up" in err, err[-2000:]
    assert "Traceback" not in err, err[-2000:]
    assert os.listdir(first) == []
    assert os.listdir(second) == []


# A save left running whose writes then stop for good, as into a file system that stopped
# answering; the program ends while it is held, with the given SIGTERM handler, and with the
# removals of temporary files held too when a third argument says so. With "a tool running" it
# first leaves a probe running that never ends, and prints the probe's pid (test_sequence_nodes'
# LEAVE_A_PROBE_RUNNING goes before it then).
_HELD = _COMMON + """
import atexit
import signal
folder, handler = sys.argv[1], sys.argv[2]
if sys.argv[3:] == ["removals held"]:
    _py._hold_save_removals()
if handler == "sys.exit(143)":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
elif handler == "raise ValueError":
    def fail(*_):
        raise ValueError("from the handler")
    signal.signal(signal.SIGTERM, fail)
atexit.register(os.write, 1, b"waiting for the saves\\n")
context = _py.Context()
if sys.argv[3:] == ["a tool running"]:
    leave_a_probe_running(context)
# Held first: the save cannot end before the program does.
_py._hold_save_writes()
leave_save_running(context, os.path.join(folder, "big.bin"), 300_000_000)
print("ending", flush=True)
"""

_GIVEN_UP = ": the saves still writing are given up"


@pytest.mark.parametrize("sent, handler, status, line", [
    (signal.SIGINT, "default", 0, "[zanbrel] interrupted" + _GIVEN_UP),
    (signal.SIGTERM, "sys.exit(143)", 143, "[zanbrel] interrupted by SystemExit(143)" + _GIVEN_UP),
    (signal.SIGTERM, "raise ValueError", 1,
     "[zanbrel] interrupted by ValueError('from the handler')" + _GIVEN_UP),
])
def test_a_signal_ends_the_wait_for_a_write_that_never_returns(tmp_path, sent, handler, status,
                                                              line):
    program = subprocess.Popen([sys.executable, "-c", _HELD, str(tmp_path), handler],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert program.stdout.readline() == "ending\n"
        assert program.stdout.readline() == "waiting for the saves\n"
        assert any(entry.startswith(".big.bin.") for entry in os.listdir(tmp_path))
        signalled = time.monotonic()
        program.send_signal(sent)
        out, err = program.communicate(timeout=30)
        took = time.monotonic() - signalled
    finally:
        program.kill()
    assert took < 2, took
    assert program.returncode == status, err[-2000:]
    assert [text for text in err.splitlines() if "interrupted" in text] == [line], err[-2000:]
    assert "Traceback" not in err and "Exception ignored" not in err, err[-2000:]
    assert os.listdir(tmp_path) == []


def test_a_second_ctrl_c_ends_the_wait_for_a_removal_that_never_returns(tmp_path):
    # The first Ctrl-C ends the wait for the save; the end then waits for the removal of its
    # temporary file, held as well, until the second one. The file stays.
    program = subprocess.Popen(
        [sys.executable, "-c", _HELD, str(tmp_path), "default", "removals held"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert program.stdout.readline() == "ending\n"
        assert program.stdout.readline() == "waiting for the saves\n"
        program.send_signal(signal.SIGINT)
        first = ""
        while "interrupted" not in first:
            first = program.stderr.readline()
            assert first, "no line for the first Ctrl-C"
        assert first == "[zanbrel] interrupted" + _GIVEN_UP + "\n"
        # Longer than the second the end gave its removals before.
        time.sleep(2)
        assert program.poll() is None, "the end did not wait for the removal"
        signalled = time.monotonic()
        program.send_signal(signal.SIGINT)
        out, err = program.communicate(timeout=60)
        took = time.monotonic() - signalled
    finally:
        program.kill()
    # Far below the 60 s the end waits for removals at most.
    assert took < 30, took
    assert program.returncode == 0, err[-2000:]
    left = [entry for entry in os.listdir(tmp_path) if entry.startswith(".big.bin.")]
    assert len(left) == 1, os.listdir(tmp_path)
    # The line names the file left.
    assert [text for text in err.splitlines() if "interrupted" in text] == [
        "[zanbrel] interrupted: the temporary files not removed yet are left: "
        + os.path.join(os.path.realpath(tmp_path), left[0])], err[-2000:]
    assert "Traceback" not in err and "Exception ignored" not in err, err[-2000:]


def test_the_status_a_handler_asks_for_leaves_no_tool_of_a_stopped_keeper(tmp_path):
    # The end leaves with the status the SIGTERM handler asked for by _exit, which runs none of
    # the exit hooks where the trees of keepers still running are killed; a stopped keeper does
    # not see its host go, and would keep its tool until let go.
    from test_sequence_nodes import LEAVE_A_PROBE_RUNNING, _PROBE_STAND_IN, _gone
    tools = tmp_path / "tools"
    tools.mkdir()
    (tools / "ffprobe").write_text(_PROBE_STAND_IN)
    (tools / "ffprobe").chmod(0o700)
    out = tmp_path / "out"
    out.mkdir()
    env = dict(os.environ, PATH=f"{tools}:{os.environ['PATH']}",
               PROBE_PID_FILE=str(tmp_path / "probe.pid"))
    program = subprocess.Popen(
        [sys.executable, "-c", LEAVE_A_PROBE_RUNNING + _HELD, str(out), "sys.exit(143)",
         "a tool running"],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    tool = keeper = None
    try:
        tool = int(program.stdout.readline())
        with open(f"/proc/{tool}/stat") as stat:
            keeper = int(stat.read().rsplit(")", 1)[1].split()[1])
        os.kill(keeper, signal.SIGSTOP)
        assert program.stdout.readline() == "ending\n"
        assert program.stdout.readline() == "waiting for the saves\n"
        program.send_signal(signal.SIGTERM)
        _, err = program.communicate(timeout=30)
        assert program.returncode == 143, err[-2000:]
        deadline = time.monotonic() + 5
        while not _gone(tool) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert _gone(tool), err[-2000:]
    finally:
        program.kill()
        program.wait()
        # Let go, a keeper left ends its tool itself.
        for pid, sent in [(keeper, signal.SIGCONT), (tool, signal.SIGKILL)]:
            if pid and not _gone(pid):
                os.kill(pid, sent)
