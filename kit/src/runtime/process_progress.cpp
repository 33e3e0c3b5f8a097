#include "kit/src/runtime/process_progress.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kit/src/runtime/kernel_files.hpp"

namespace zanbrel {

namespace {

std::optional<std::string> proc_file(pid_t pid, const char* name) {
  return read_kernel_file("/proc/" + std::to_string(pid) + "/" + name);
}

// rchar plus wchar from /proc/PID/io.
std::optional<uint64_t> io_bytes(std::string_view io) {
  uint64_t bytes = 0;
  int found = 0;
  while (!io.empty()) {
    const size_t end = std::min(io.find('\n'), io.size());
    const std::string_view line = io.substr(0, end);
    io.remove_prefix(std::min(end + 1, io.size()));
    for (std::string_view key : {"rchar: ", "wchar: "}) {
      if (!line.starts_with(key)) continue;
      const std::optional<uint64_t> value = parse_kernel_number<uint64_t>(line.substr(key.size()));
      if (!value) return std::nullopt;
      bytes += *value;
      ++found;
    }
  }
  if (found != 2) return std::nullopt;
  return bytes;
}

// Adds the process's descriptors that are sockets.
void add_sockets(pid_t pid, std::vector<HeldSocket>& sockets) {
  for (const DescriptorLink& descriptor : descriptor_links(pid)) {
    std::string_view link = descriptor.target;
    if (!link.starts_with("socket:[") || !link.ends_with(']')) continue;
    link.remove_prefix(8);
    link.remove_suffix(1);
    const std::optional<uint64_t> inode = parse_kernel_number<uint64_t>(link);
    const std::optional<int> fd = parse_kernel_number<int>(descriptor.fd);
    if (inode && fd) sockets.push_back({pid, *fd, *inode});
  }
}

}  // namespace

// A process's io file sums its threads' bytes with those of the threads and children it reaped;
// a thread's holds its own alone. The keeper runs on one thread, so what is left once its thread's
// own are taken away is its reaped children's. Its thread is read second: what it reads between
// the two reads then makes the figure smaller, never larger, and a figure that went down is not
// counted (look_at).
std::optional<uint64_t> ProcessCounterReader::bytes_of(pid_t pid) const {
  const std::optional<std::string> io = proc_file(pid, "io");
  std::optional<uint64_t> bytes = io ? io_bytes(*io) : std::nullopt;
  if (!bytes || !only_reaped(pid)) return bytes;
  const std::string thread = "task/" + std::to_string(pid) + "/io";
  const std::optional<std::string> own_io = proc_file(pid, thread.c_str());
  const std::optional<uint64_t> own = own_io ? io_bytes(*own_io) : std::nullopt;
  if (!own) return std::nullopt;
  return *bytes >= *own ? *bytes - *own : 0;
}

bool ProcessCounterReader::look_at(pid_t pid, std::unordered_map<pid_t, Seen>& seen,
                                   std::vector<HeldSocket>& sockets) {
  // Anyone may read a process's stat, also a zombie's; only who may trace it its io and its
  // descriptors. A process whose io cannot be read (another user's, one that made itself
  // non-dumpable, a zombie to a host that is not root) brings its processor time alone.
  const std::optional<ProcessStat> stat = read_process_stat(pid);
  if (!stat) return false;
  Seen now{stat->started, only_reaped(pid) ? stat->reaped_cpu_ticks : stat->cpu_ticks,
           bytes_of(pid)};
  // A process seen at the last look adds what it did since; one seen for the first time, or a
  // new one under a reused pid, all it did since it started.
  std::optional<Seen> before;
  if (const auto last = processes_.find(pid);
      last != processes_.end() && last->second.started == now.started)
    before = last->second;
  const uint64_t cpu_before = before ? before->cpu_ticks : 0;
  cpu_ticks_ += now.cpu_ticks >= cpu_before ? now.cpu_ticks - cpu_before : 0;
  // Bytes that could not be read at the last look start being counted from this one. A figure
  // that went down counts nothing, and the next look counts from the larger one.
  if (now.bytes && (!before || before->bytes)) {
    const uint64_t bytes_before = before ? *before->bytes : 0;
    bytes_ += *now.bytes >= bytes_before ? *now.bytes - bytes_before : 0;
    now.bytes = std::max(*now.bytes, bytes_before);
  }
  seen.emplace(pid, now);
  if (only_reaped(pid)) return true;  // its threads' waits and its sockets are its own
  waits_.add_process(pid);
  add_sockets(pid, sockets);
  return true;
}

std::optional<ProcessCounters> ProcessCounterReader::read(Clock::time_point now) {
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return std::nullopt;
  std::unordered_map<pid_t, Seen> seen;
  std::vector<HeldSocket> sockets;
  waits_.begin(now);
  // One gone since it was listed brings nothing more; the root gone, nothing can be read.
  for (const pid_t pid : process_and_descendants(pid_))
    if (!look_at(pid, seen, sockets) && pid == pid_) return std::nullopt;
  // Those gone since the last look keep what they were seen to do.
  processes_ = std::move(seen);
  const uint64_t socket_bytes = sockets_.look(sockets);
  const auto tick = std::chrono::nanoseconds(std::chrono::seconds(1)) / ticks_per_second;
  return ProcessCounters{tick * static_cast<int64_t>(cpu_ticks_), waits_.total(),
                         bytes_ + socket_bytes};
}

StallWatch::StallWatch(std::chrono::milliseconds limit, Clock::time_point start)
    : limit_(limit), last_look_(start), last_work_(start), bytes_at_{{start, 0}} {}

StallWatch::Clock::duration StallWatch::stretch() const {
  return std::min<Clock::duration>(kBusyStretch, limit_ / 2);
}

StallWatch::Clock::duration StallWatch::look_period() const {
  return std::max<Clock::duration>(stretch() / 4, std::chrono::milliseconds(1));
}

StallWatch::Clock::duration StallWatch::most_tolerated() const {
  // Under a short limit, a process that worked up to a pause has time left after it for a
  // stretch to show it works again; under a limit of a few milliseconds there is none.
  const Clock::duration most =
      std::min<Clock::duration>(limit_ / 2, limit_ - stretch() - 2 * look_period());
  return std::max(most, Clock::duration::zero());
}

StallWatch::Clock::duration StallWatch::guessed_tolerated() const {
  const auto usual = std::chrono::duration_cast<Clock::duration>(usual_lateness_ * kLateMargin);
  return std::min(std::max<Clock::duration>(usual, kLateFloor), most_tolerated());
}

StallWatch::Clock::duration StallWatch::pause_in(Clock::duration lateness,
                                                 std::optional<SchedStat> host_thread) const {
  const Clock::duration none{0};
  // The watching thread's wait for a processor and its own work since the last look, when the
  // kernel told them at both looks: a figure that went down is another thread's.
  if (!host_thread || !host_thread_ || host_thread->waited_ns < host_thread_->waited_ns ||
      host_thread->ran_ns < host_thread_->ran_ns)
    return std::max(lateness - guessed_tolerated(), none);
  const std::chrono::nanoseconds starved{host_thread->waited_ns - host_thread_->waited_ns};
  const std::chrono::nanoseconds working{host_thread->ran_ns - host_thread_->ran_ns};
  const Clock::duration tolerated = std::min<Clock::duration>(kLateFloor, most_tolerated());
  return std::max(lateness - starved - working - tolerated, none);
}

StallWatch::Clock::duration StallWatch::note_look(Clock::time_point now,
                                                  std::optional<SchedStat> host_thread) {
  const Clock::duration since = std::max(now - last_look_, Clock::duration::zero());
  const Clock::duration lateness = std::max(since - look_period(), Clock::duration::zero());
  const Clock::duration paused = pause_in(lateness, host_thread);
  paused_ += paused;
  host_thread_ = host_thread;
  // Judged first, then remembered: a pause makes the next one of its length no pause.
  const double fading = std::exp2(-std::chrono::duration<double>(since) / kLatenessMemory);
  usual_lateness_ = std::max<std::chrono::duration<double>>(lateness, usual_lateness_ * fading);
  last_look_ = now;
  return paused;
}

void StallWatch::look(Clock::time_point now, const ProcessCounters& counters, uint64_t piped_bytes,
                      std::optional<SchedStat> host_thread) {
  const Clock::duration since = std::max(now - last_look_, Clock::duration::zero());
  const Clock::time_point gap_began = judged(last_look_);
  const Clock::duration paused = note_look(now, host_thread);
  const Clock::time_point at = judged(now);
  if (!last_counters_) {
    // Where the process starts from. The pipes are counted from the watch's start, not the
    // process's.
    if (paused == Clock::duration::zero()) count_bytes(at, piped_bytes);
    last_counters_ = counters;
    return;
  }
  // Bytes that came in a pause do not count: a drip over a long gap would pass for a rate.
  if (paused == Clock::duration::zero()) {
    // What the process writes into its pipes is in its own counters too: take the larger
    // figure, not their sum. The pipes still show what a program it started writes there.
    const uint64_t own =
        counters.bytes > last_counters_->bytes ? counters.bytes - last_counters_->bytes : 0;
    count_bytes(at, std::max(own, piped_bytes));
  }
  bool worked_up_to_it = false;
  if (paused > Clock::duration::zero()) {
    // The stretch the gap falls in, up to the gap, is judged then when it already holds a whole
    // stretch's work: the gap would thin it out, or credit that work to the gap's end.
    if (stretch_.length > Clock::duration::zero() &&
        shows_work(std::max(stretch_.length, stretch()))) {
      judge_stretch(gap_began);
    }
    worked_up_to_it = worked_;
  }
  // The judged part of a pause is judged at the pace the process kept over all of it; the rest
  // counts for nobody.
  const double judged_share =
      since > Clock::duration::zero()
          ? std::chrono::duration<double>(since - paused) / std::chrono::duration<double>(since)
          : 1.0;
  const auto share = [&](std::chrono::nanoseconds figure) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(figure * judged_share);
  };
  stretch_.length += since - paused;
  stretch_.ran += share(counters.cpu - last_counters_->cpu);
  stretch_.waited += share(counters.waited - last_counters_->waited);
  last_counters_ = counters;
  if (stretch_.length >= stretch()) judge_stretch(at);
  if (worked_up_to_it) fresh_stretch_after(at);
}

void StallWatch::fresh_stretch_after(Clock::time_point at) {
  // What is left of the stretch the gap fell in is dropped with it: the process shows in the next
  // one, judged from here, whether it works again.
  stretch_ = {};
  progressed(at - (limit_ - stretch()));
  worked_ = false;
}

bool StallWatch::shows_work(Clock::duration over) const {
  using Seconds = std::chrono::duration<double>;
  const Seconds judged = over;
  const Seconds ran = stretch_.ran;
  // The waits of several threads, or one booked late in a lump, may add up past the stretch.
  const Seconds waited = std::min<Seconds>(stretch_.waited, judged);
  const Seconds runnable = ran + waited;
  return (ran.count() > 0 && ran >= judged * kBusyShare) ||
         (runnable.count() > 0 && runnable >= judged * kRunnableShare);
}

void StallWatch::judge_stretch(Clock::time_point at) {
  worked_ = shows_work(stretch_.length);
  if (worked_) progressed(at);
  stretch_ = {};
}

void StallWatch::look(Clock::time_point now, uint64_t piped_bytes,
                      std::optional<SchedStat> host_thread) {
  if (note_look(now, host_thread) == Clock::duration::zero()) count_bytes(judged(now), piped_bytes);
}

void StallWatch::count_bytes(Clock::time_point at, uint64_t bytes) {
  bytes_ += bytes;
  bytes_at_.emplace_back(at, bytes_);
  // Keep the last look at least a limit ago: the bytes since are those within the limit.
  while (bytes_at_.size() > 1 && bytes_at_[1].first <= at - limit_) bytes_at_.pop_front();
}

void StallWatch::progressed(Clock::time_point at) { last_work_ = std::max(last_work_, at); }

bool StallWatch::stalled(Clock::time_point now) const {
  const Clock::time_point at = judged(now);
  if (at - last_work_ < limit_) return false;
  uint64_t before = bytes_at_.front().second;
  for (const auto& [when, bytes] : bytes_at_) {
    if (when > at - limit_) break;
    before = bytes;
  }
  const uint64_t wanted = std::max<uint64_t>(
      1, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(limit_).count()));
  return bytes_ - before < wanted;
}

}  // namespace zanbrel
