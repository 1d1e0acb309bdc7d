// Files and folders as the Linux parts need them: safe opens, locks, folders.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ddns::posix {

// What tells one version of a file from another: a file replaced or edited since has another.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of `path` itself (a symbolic link is not followed); nullopt with errno set.
std::optional<FileStamp> StampOf(const std::string& path);

// The whole of a regular file of at most `maxBytes`, opened without following a symbolic link
// and without waiting on a FIFO. nullopt with errno set otherwise: ELOOP for a link, EINVAL for
// what is not a regular file, EFBIG for a larger file. `stamp` gets the version read.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes,
                                           FileStamp* stamp = nullptr);

// Why ReadRegularFile failed, in words, from its errno.
std::string ReadFailureText(int error, std::size_t maxBytes);

// Replaces `path` with `content` so that a crash at any moment leaves the old or the new file:
// a temporary file beside it, fsync, rename, fsync of the folder. The new file keeps the old
// one's permissions, or gets `mode` when there was none. False when any step fails.
bool ReplaceFileAtomically(const std::string& path, const std::string& content, unsigned mode);

std::string DirName(const std::string& path);

// A lock file that the folder's writers share: opened for writing (so nobody who may only read
// the folder can hold its lock), made with mode 0660 whatever the umask when it is missing, never
// through a symbolic link. -1 with errno set when it cannot be.
int OpenSharedLockFile(const std::string& path);

// A folder of the user's by the XDG rules: the variable `xdgVariable` when it holds an
// absolute path, else `fallback` below the home folder (from HOME, or the password database).
std::string UserFolder(const char* xdgVariable, const char* fallback);

// Makes the folder and any missing folder above it; true when it exists afterwards.
bool MakeFolders(const std::string& path, unsigned mode);

}  // namespace ddns::posix
