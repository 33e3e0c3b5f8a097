// Where a path a save names leads when its last component is a symbolic link, found the way
// opening the path would find it, so that the save replaces what the link names and never the
// link itself.
#pragma once

#include <optional>
#include <string>

#include "kit/src/error.hpp"
#include "kit/src/files/held_folder.hpp"

namespace zanbrel {

// The most links one path lookup follows before the system gives up with ELOOP.
inline constexpr int kMaxFollowedLinks = 40;

// Where a chain of links ends: the folder holding its last name, held open, and that name.
struct LinkEnd {
  OwnedDescriptor folder;
  std::string name;
  // A link was followed: `name` is what the last link names, not the name first looked at.
  bool followed = false;
  // The chain reached a link the kernel's process file system holds (a descriptor's
  // /proc/PID/fd/N, which /dev/stdout, /dev/stderr and /dev/fd/N lead to): `name` is that link,
  // as only opening it finds what it leads to.
  bool procfs_link = false;
};

// Where `name` in the folder `folder` holds leads: itself when it is no symbolic link or cannot
// be looked at; else where its chain of links ends: what the last link names, existing or not (a
// dangling link's target is what opening the path with O_CREAT would create), or the first link
// of the process file system on the way. A relative link resolves against the folder holding it.
// A loop, or a chain longer than the system follows, fails with the system's "Too many levels of
// symbolic links" text, and a link into a folder that cannot be opened with the system's text for
// it.
Result<LinkEnd> follow_last_links(int folder, const std::string& name);

// The descriptor number a descriptor's link `link` ends in (the N of /proc/PID/fd/N), or none.
std::optional<int> descriptor_number(const std::string& link);

// Whether `link`, a link of the process file system, lists a descriptor of this process: in its
// own folder of descriptors (/proc/self/fd, /dev/fd, /proc/PID/fd with this process's PID) or in
// one of its threads' (/proc/thread-self/fd, /proc/PID/task/TID/fd), which share them. A link to
// another process's descriptor, or to no descriptor, is not.
bool lists_own_descriptor(const std::string& link);

}  // namespace zanbrel
