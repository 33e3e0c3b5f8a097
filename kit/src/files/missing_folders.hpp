// Making the folders a save's path is missing, and taking them away again when the save fails, so
// that a failed save leaves no folder behind.
#pragma once

#include <filesystem>
#include <vector>

#include "kit/src/error.hpp"

namespace zanbrel {

// How many times the missing folders are looked for while folders on the way keep going. Each
// look costs a few system calls; a process that keeps making and removing a folder as fast as it
// can makes a look fail nearly always for stretches of over a hundred looks.
inline constexpr int kFolderMakeAttempts = 256;

// Makes the folders of `folder` that do not exist yet (0777 before the umask), outermost first,
// and returns those this call made, in that order; one made meanwhile by someone else is not
// among them. A relative `folder` is taken from the folder `at` holds (AT_FDCWD: the working
// folder), and only its own folders are made, never `at` or those holding it; the folders made
// are named as `folder` names them, and the errors show them so. One on the way that goes
// meanwhile, also one that mkdir found there but that is gone when looked at, is made again, a
// bounded number of times. A failure removes again what this call made. Fails with the system's
// text ("Not a directory" when something other than a folder is in the way), or with IoFailed
// "cannot make the folder PATH: a symbolic link that leads nowhere is in its place", the path shown
// escaped.
Result<std::vector<std::filesystem::path>> make_missing_folders(
    int at, const std::filesystem::path& folder);

// One look of make_missing_folders, for a caller that retries on its own: makes the missing
// folders outermost first, adding those it makes to `made`, and yields false when one on the way
// went meanwhile. Fails as make_missing_folders does, but leaves what it made in `made`.
Result<bool> make_missing_folders_once(int at, const std::filesystem::path& folder,
                                       std::vector<std::filesystem::path>& made);

// Removes the folders `made` lists, named from `at`, deepest first, each only while it is empty:
// one that someone has put something into meanwhile stays, and so do the folders holding it.
void remove_made_folders(int at, const std::vector<std::filesystem::path>& made);

}  // namespace zanbrel
