// The asynchronous task runtime: one include for pools, tasks and the waiting primitives.
//
// Threading contract
// ------------------
// - Tasks are lazy. A Task<T> runs nothing until it is awaited (then it runs inline on the
//   awaiting thread), spawned on a ThreadPool, or given to block_on.
// - Awaiting a Task resumes the awaiter by symmetric transfer when the task ends, so a chain of
//   tasks that finish synchronously never grows the stack. GCC turns the transfer into a tail
//   call only in optimised builds without sanitizers (-O2; not under ASan or TSan), so debug
//   and sanitizer builds can still grow the stack on very long chains of synchronous awaits.
// - Results, not exceptions, cross co_await: awaiting a Task<T> yields Result<T> (or T itself
//   when T is already a Result). An exception escaping a task becomes InternalUnexpected with
//   the exception's what() for its awaiter; it never reaches a worker or ends the process.
// - Waiting never blocks a worker. Awaiting a JoinHandle, a semaphore permit, a channel
//   message, a one-shot value, an event, a callback completion, a child process or a sleep
//   suspends the task and gives its thread back; whoever wakes it (any thread) only queues it.
// - Timers, child processes and HTTP transfers are served by one I/O thread per process
//   (reactor.hpp), started on first use; a failure to set it up is an error of the sleep, spawn
//   or request that needed it.
// - A woken task resumes on the scheduler it was running on when it suspended: the pool's
//   workers for pool tasks, the blocked thread for the task given to block_on. Callbacks from
//   foreign threads (GPU completions) therefore never run task code on those threads.
// - A spawned task runs to its end even if its JoinHandle is dropped; nothing cancels it.
// - block_on runs its task on the calling thread and sleeps between wake-ups; it refuses (with
//   an error) to run on a thread that is already running tasks, since blocking a worker could
//   starve the tasks it waits for.
// - The pool is fixed in size (available_parallelism() workers for a context). Destroying it
//   stops new spawns ("Executor is shutdown"), runs what is already queued, and joins the
//   workers; a task woken after that resumes on the waking thread rather than being lost.
// - Semaphores, events and channels must outlive the tasks waiting on them; channel and
//   one-shot ends keep their shared state alive themselves.
#pragma once

#include "kit/src/runtime/available_parallelism.hpp"
#include "kit/src/runtime/block_on.hpp"
#include "kit/src/runtime/callback.hpp"
#include "kit/src/runtime/channel.hpp"
#include "kit/src/runtime/event.hpp"
#include "kit/src/runtime/oneshot.hpp"
#include "kit/src/runtime/scheduler.hpp"
#include "kit/src/runtime/semaphore.hpp"
#include "kit/src/runtime/sleep.hpp"
#include "kit/src/runtime/spawn.hpp"
#include "kit/src/runtime/spawner_context.hpp"
#include "kit/src/runtime/task.hpp"
#include "kit/src/runtime/thread_pool.hpp"
