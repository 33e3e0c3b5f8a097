// Making the folders a save's path is missing, and taking them away again when the save fails, so
// that a failed save leaves no folder behind.
#pragma once

#include <filesystem>
#include <vector>

#include "kit/src/error.hpp"

namespace zanbrel {

// Makes the folders of `folder` that do not exist yet (0777 before the umask), outermost first,
// and returns those this call made, in that order; one made meanwhile by someone else is not
// among them. One on the way that goes meanwhile, also one that mkdir found there but that is gone
// when looked at, is made again, a bounded number of times. A failure removes again what this
// call made. Fails with the system's text ("Not a directory" when something other than a folder
// is in the way), or with IoFailed "cannot make the folder PATH: a symbolic link that leads
// nowhere is in its place", the path shown escaped.
Result<std::vector<std::filesystem::path>> make_missing_folders(
    const std::filesystem::path& folder);

// Removes the folders `made` lists, deepest first, each only while it is empty: one that someone
// has put something into meanwhile stays, and so do the folders holding it.
void remove_made_folders(const std::vector<std::filesystem::path>& made);

}  // namespace zanbrel
