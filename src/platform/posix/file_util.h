#pragma once

#include <optional>
#include <string>

namespace ddns::posix {

// The whole file; nullopt with errno set when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces `path` with `content` so that a crash at any moment leaves the old or the new file:
// a temporary file beside it, fsync, rename, fsync of the folder. The new file keeps the old
// one's permissions, or gets `mode` when there was none. False when any step fails.
bool ReplaceFileAtomically(const std::string& path, const std::string& content, unsigned mode);

std::string DirName(const std::string& path);

// Makes the folder and any missing folder above it; true when it exists afterwards.
bool MakeFolders(const std::string& path, unsigned mode);

}  // namespace ddns::posix
