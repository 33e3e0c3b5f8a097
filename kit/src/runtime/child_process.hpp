// Child processes that tasks wait on without holding a worker.
//
// A program is started straight from an argument vector (never through a shell), its standard
// streams connected to pipes, files, /dev/null or the host's own. Everything that waits on it
// (its exit, reads from its output, writes to its input) suspends the task; the runtime's I/O
// thread (reactor.hpp) polls every child's pipes and exit and hands the tasks back to their
// schedulers.
//
//   ProcessOptions options;
//   options.argv = {"tool", "-q", input_path};
//   options.stdin_spec = StdioSpec::pipe();
//   auto child = ZB_CO_TRY(ChildProcess::spawn(std::move(options)));
//   ZB_CO_TRY_VOID(child.start_collecting(StdStream::Err, 64 << 10));  // drained while we write
//   Result<size_t> written = co_await child.write_stdin(bytes);
//   child.close_stdin();
//   Result<ExitStatus> status = co_await child.wait_for(std::chrono::seconds(30));
//
// Contract:
// - Arguments, paths and environment entries are raw bytes; only a NUL byte is refused.
// - The child starts with an empty signal mask and default signal actions, and with no
//   descriptors of the host other than the three it is given.
// - Writing to a child that closed its input never raises SIGPIPE in the host: the write ends
//   early and says how much was taken.
// - A program that may not outlive the host (WhenDropped::Kill) runs under the keeper
//   (programs/tool_keeper.cpp), a small program of ours that is the subreaper of everything the
//   program starts: a wrapper's real program, a helper that left for a session of its own, what
//   a parent that ended left behind. So the child is the whole tree: its pid is the keeper's, and
//   its status is the program's own, a core dump included.
// - The program's exit ends its run, as a shell's $(...) ends: from then on the child lasts only
//   while something it started holds its output or error pipe, and such holders are judged by
//   the stall limit as the program was. Whatever else it left (an idle helper that detached
//   itself, its streams elsewhere) is killed within a tenth of a second, never waited for, and
//   so is a process a holder starts that holds neither pipe. Once the host's ends of the pipes
//   show no writer left, nothing holds them, whoever is left. Until then a process whose
//   descriptors cannot be read (one that made itself non-dumpable) is taken for a holder.
// - Signals sent to the child reach the program once: its group with a session of its own, the
//   program alone without one. The keeper ignores those of a terminal (they reach the program
//   through its group) and passes on to the program the others a process other than the host
//   sends it.
// - A deadline ends the child, together with what it started, and ends every wait on its pipes,
//   so nothing waits past it. So does a stall limit, once the child has gone that long without
//   progress (process_progress.hpp), judged with everything it started. The keeper is asked to
//   end its tree: it kills everything below it with SIGKILL, reaps it and exits, so that nothing
//   the program started is left to the host to reap, even a host that is the first process of
//   its namespace; a keeper that does not answer within two seconds, or by the time the host
//   process exits, is killed with its tree. A program that someone else kills the keeper of is
//   killed with it. A child without a keeper
//   is killed with every process below it, and with a session of its own its whole process
//   group; once reaped, every process that holds its pipes is killed (what it started and left
//   behind with another parent), though never a child of the host nor a process older than the
//   child.
// - Every child is reaped: dropping a ChildProcess whose program still runs kills it as a
//   deadline would (or, with WhenDropped::DetachAndReap, lets it run on), and the I/O thread
//   reaps it when it has gone.
// - No child outlives the host process unless detached: however the process ends (a return from
//   main, a signal, even SIGKILL) or when it calls exec, the kernel closes its end of the channel
//   to the keeper of every child started with WhenDropped::Kill, and the keeper kills its whole
//   tree.
//   Children are started for that from a thread of the runtime's own that lasts as long as the
//   process; spawn() waits for the start there (about a millisecond). A start that hangs (a
//   working folder on a mount that does not answer) holds up later spawns, never the I/O thread.
// - A child without a session of its own stays in the host's process group: the signals of the
//   host's terminal (Ctrl-C) reach it as they reach the host.
// - Spawning fails with InternalUnexpected when the I/O thread or the thread children are
//   started from cannot be set up, or runs in another process (this one is a fork of it); no
//   child is started then.
// - One task at a time uses a ChildProcess; each stream has at most one operation pending.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "kit/src/error.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

enum class StdStream { In = 0, Out = 1, Err = 2 };

// Where one standard stream of the child goes.
struct StdioSpec {
  enum class Kind { Null, Pipe, Inherit, File };
  Kind kind = Kind::Null;
  std::string path;  // File: opened by the child; for input read-only, for output truncated

  static StdioSpec null() { return {}; }
  static StdioSpec pipe() { return {Kind::Pipe, {}}; }
  static StdioSpec inherit() { return {Kind::Inherit, {}}; }
  static StdioSpec file(std::string path) { return {Kind::File, std::move(path)}; }
};

// What dropping the handle of a child that still runs does.
enum class WhenDropped {
  Kill,           // SIGKILL to the child and what it started, as a deadline kills them
  DetachAndReap,  // nothing: it runs on, even past the host process's end, and is reaped when
                  // it exits (while the host lives) so it leaves no zombie
};

struct ProcessOptions {
  // argv[0] names the program: a path when it holds a '/', otherwise looked up in the host's
  // PATH.
  std::vector<std::string> argv;
  // The child's environment: the host's (or none when inherit_environment is false), with each
  // change applied in order: a value sets the variable, nullopt removes it.
  bool inherit_environment = true;
  std::vector<std::pair<std::string, std::optional<std::string>>> environment_changes;
  std::optional<std::string> working_directory;
  StdioSpec stdin_spec = StdioSpec::null();
  StdioSpec stdout_spec = StdioSpec::pipe();
  StdioSpec stderr_spec = StdioSpec::pipe();
  // Runs the child in a session (and process group) of its own, detached from the host's
  // terminal, whose Ctrl-C then no longer reaches it; signals on the deadline and at drop reach
  // its whole group.
  bool new_session = false;
  WhenDropped when_dropped = WhenDropped::Kill;
};

struct ExitStatus {
  int code = -1;             // the exit code, or -1 when a signal ended the child
  int signal = 0;            // the signal that ended it, or 0
  bool core_dumped = false;  // the program's own core, also under the keeper
  bool timed_out = false;    // its deadline passed and it was killed
  bool stalled = false;      // it went its stall limit without progress and was killed

  bool success() const { return code == 0 && !timed_out && !stalled; }
  // "exit status: 1", "signal: 9 (SIGKILL)", "signal: 9 (SIGKILL), stopped after its time
  // limit": the text tool_status_text() gives, with the stall limit left unnamed.
  std::string describe() const;
};

// A stream read to its end, keeping at most a limit of its last bytes.
struct Captured {
  std::vector<uint8_t> bytes;
  bool truncated = false;  // earlier bytes were dropped to stay within the limit
};

namespace detail {
struct ChildState;

// A wait status as waitpid gives it, decoded.
ExitStatus exit_status(int raw);
}  // namespace detail

class ChildProcess {
 public:
  // Starts the program. Fails with InvalidInput on an empty argv or a NUL byte, and with IoFailed
  // holding the system's text ("No such file or directory (os error 2)") when its working folder
  // cannot be entered or a stream's file cannot be opened. When the program cannot be run, the
  // text also says why: not found along PATH, not allowed to run, its interpreter missing
  // (start_failure.hpp).
  static Result<ChildProcess> spawn(ProcessOptions options);

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Closes the host's pipe ends; kills the child with SIGKILL, with what it started, when it
  // still runs or what it started still holds its output, unless it was started with
  // WhenDropped::DetachAndReap. Never waits: the I/O thread reaps it.
  ~ChildProcess();

  pid_t pid() const;

  // Writes `bytes` to the child's input (a pipe). Yields how many bytes were taken: all of
  // them, or fewer when the child closed its input first. The bytes must stay alive until the
  // write ends.
  Task<Result<size_t>> write_stdin(std::span<const uint8_t> bytes);
  // Closes the host's end of the input pipe, so the child reads its end; harmless when closed.
  void close_stdin();

  // Reads what the stream (a pipe) has, at most `max_bytes`; empty at its end.
  Task<Result<std::vector<uint8_t>>> read_some(StdStream stream, size_t max_bytes = 64 << 10);
  // Starts reading the stream (a pipe) to its end on the I/O thread, keeping its last
  // `keep_bytes`; what it read is awaited with `collected`. A collected stream never fills, so
  // the child cannot stall on it while the task writes or waits.
  Result<void> start_collecting(StdStream stream, size_t keep_bytes);
  Task<Result<Captured>> collected(StdStream stream);

  // Kills the child with SIGKILL at `deadline` when it still runs then; pending and later
  // reads and writes on its pipes fail from then on, and collections end with what they read.
  void set_deadline(std::chrono::steady_clock::time_point deadline);
  // Kills the child as its deadline would once it goes `limit` without progress: no busy
  // stretch on a processor (or waiting for one), and fewer bytes read, written, received or sent
  // than one a second over the limit (process_progress.hpp). Once the child has gone, bytes
  // through its pipes, still held open by what it started, are the bytes counted. The limit
  // should be a second or more, so that CPU time is judged over a stretch of the clock.
  void set_stall_limit(std::chrono::milliseconds limit);
  // Lets the child go without progress for as long as it likes from now on, as while it waits
  // for the host rather than the host for it; set_stall_limit starts the watch again afresh.
  void clear_stall_limit();
  // Sends `signal` to the program (its group when it has a session of its own) unless the child
  // has been reaped already; once, even under the keeper.
  void send_signal(int signal);

  // Waits for the child to end and be reaped.
  Task<Result<ExitStatus>> wait();
  // The status once the child has ended and been reaped, without waiting; nullopt before.
  std::optional<ExitStatus> try_wait() const;
  // The same with a time limit from now, after which the child is killed (see set_deadline).
  Task<Result<ExitStatus>> wait_for(std::chrono::milliseconds limit);

 private:
  explicit ChildProcess(std::shared_ptr<detail::ChildState> state);
  void release();
  std::shared_ptr<detail::ChildState> state_;
};

// The common run: the program gets `input` on its standard input (nothing when empty), its
// output and error streams are read to their ends meanwhile, and it has `time_limit` to finish
// and may go `stall_limit` without progress; nullopt sets no such limit.
struct RunLimits {
  std::optional<std::chrono::milliseconds> time_limit{std::chrono::minutes(10)};
  std::optional<std::chrono::milliseconds> stall_limit;
  size_t keep_stdout = size_t{1} << 30;
  size_t keep_stderr = 64 << 10;
  // The work the run serves: once it is given up, the run is stopped at once, as its deadline
  // would stop it (tool_cancel.hpp). A token without a source never is.
  std::stop_token cancel;
};

struct RunOutput {
  ExitStatus status;
  Captured out;
  Captured err;
};

// `options`' stdin, stdout and stderr are set to pipes here. A time-out or stall is not a
// failure: the status says timed_out or stalled, with what the streams gave until then.
Task<Result<RunOutput>> run_process(ProcessOptions options, std::vector<uint8_t> input = {},
                                    RunLimits limits = {});

}  // namespace zanbrel
