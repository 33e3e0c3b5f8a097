// Saving bytes to a path a user names, so that a failed save leaves an existing file whole and no
// save ever holds a worker while something outside the process decides its pace.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "kit/src/error.hpp"
#include "kit/src/outside_input.hpp"
#include "kit/src/runtime/task.hpp"

namespace zanbrel {

// Writes `bytes` to `path` as given, creating the missing parent directories the path names
// (0777 before the umask), and making them again, a bounded number of times, when they go before
// the save writes into them (another save failing takes away the folders it made, or another
// process does); a save that fails removes again those it made, as far as they are still empty.
// The bytes must stay alive until the save ends.
//
// The save holds, from its start, the folder it starts from (the working folder, for a relative
// path, however deep) and then the folder its file goes into, by descriptor: the file lands in
// the folder the path named as the save started, or the save fails and leaves nothing, whatever
// links on the way, folders or the working folder change meanwhile.
//
// - A missing target or a regular file gets the bytes in a new file beside it, flushed to the
//   disk, which then replaces the target in one rename: a failed save leaves an existing file as
//   it was and no temporary file behind. The one failure after the rename, of the flush of the
//   folder that keeps the rename through a crash of the machine, says so: IoFailed "the file was
//   replaced, but its folder could not be flushed to the disk: " and the system's text. Any name
//   the folder takes can be saved: the temporary file's name is kept within the folder's limit.
//   A new file gets 0666 before the umask, a replaced one keeps its permission bits. The
//   temporary file is known to saves_in_flight() while it exists, so that the end of the process
//   can wait for it and remove what is left; after that end, saves fail with IoFailed "the
//   process is ending".
// - A symbolic link is followed as opening the path would follow it, and what it names is saved
//   to: a dangling link's target is created, in a folder that must exist, and the link stays; a
//   loop, or a chain longer than the system follows, fails with the system's "Too many levels of
//   symbolic links" text and changes nothing.
// - A FIFO or a device (a terminal, a serial line) cannot be replaced by a file, so it is written
//   in place, without blocking. A FIFO is opened without waiting for a reader: with none, the
//   save fails at once with IoFailed "cannot save to PATH: nobody is reading it". While the
//   reader is slow the task suspends until it takes more; the reader counts as moving while it
//   takes any bytes at all, and one that takes nothing for `stall_limit` ends the save with
//   IoFailed "saving to PATH stalled: its reader took nothing for N s"; one that goes away with
//   the system's text ("Broken pipe" for a FIFO), never a SIGPIPE.
// - A descriptor's link (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/PID/fd/N), reached directly
//   or through links, is never replaced. A descriptor of this process open for writing onto a
//   regular file or a block device is written through as the process's own writes are: at its
//   offset, at the end under O_APPEND, truncating nothing, and a file is flushed to the disk. Any
//   other is written in place through the path as given, as opening it would: a regular file is
//   truncated, written from its start and flushed to the disk; a pipe, a socket, a terminal or
//   another device is written as a FIFO is above. A socket, which opening cannot reach, is
//   written through the process's own descriptor for it.
// - A directory is refused with the system's "Is a directory" text, and a path ending in a slash
//   fails as opening it to write would ("Is a directory", or the text for what is missing on the
//   way) before any folder is made.
// The errors repeat the path as given, also when a link led elsewhere, escaped and cut
// (outside_text_shown). Other failures are IoFailed with the system's text, or
// make_missing_folders's; InvalidInput "the file path holds a NUL byte".
Task<Result<void>> save_file_replacing(std::string path, std::span<const uint8_t> bytes,
                                       std::chrono::milliseconds stall_limit = kTransferStallLimit);

}  // namespace zanbrel
