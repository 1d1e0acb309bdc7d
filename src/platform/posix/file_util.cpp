// Files and folders as the Linux parts need them: safe opens, locks, folders.
#include "platform/posix/file_util.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace ddns::posix {
namespace {

// Opens, reads, replaces and stamps files, and finds or makes the folders they live in.
// Descriptors used within one function are held in Fd, which closes them on each way out;
// OpenSharedLockFile instead returns a plain descriptor that the caller must close. Failures come
// back as false, -1 or nullopt, and ReadFailureText turns the errno left by ReadRegularFile into
// words, so it must be taken before another call changes it.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership: fd_ becomes -1, so the destructor does not close the number a second
    // time.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// write may take only part of the data, so the loop goes on from what is done; a signal before any
// byte was taken just repeats the call.
bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int OpenSharedLockFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        // Reached only when the file is missing. O_EXCL makes sure that the file whose mode is set
        // next was made here. That step is needed because a umask of 022 would cut 0660 down to
        // 0640.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0660);
        if (fd >= 0) {
            ::fchmod(fd, 0660);
        }
    }
    return fd;
}

// Works on the text alone: "/run/a/sock" gives "/run/a", "/sock" gives "/", and "sock" gives ".".
std::string DirName(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string UserFolder(const char* xdgVariable, const char* fallback) {
    const char* set = std::getenv(xdgVariable);
    // A relative value is passed over as if unset, and the same holds for HOME below.
    if (set && set[0] == '/') {
        return set;
    }
    const char* home = std::getenv("HOME");
    std::string base = home && home[0] == '/' ? home : "";
    if (base.empty()) {
        if (const passwd* entry = ::getpwuid(::geteuid())) {
            base = entry->pw_dir;
        }
    }
    return base + "/" + fallback;
}

// Makes the parents first by calling itself. It stops at a folder that exists, or at "/" and ".",
// which are their own parents for DirName. Something at the path that is not a folder gives false.
bool MakeFolders(const std::string& path, unsigned mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    const std::string parent = DirName(path);
    if (parent != path && !MakeFolders(parent, mode)) {
        return false;
    }
    // EEXIST counts as success, since another process may have made the folder after the stat
    // above.
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST;
}

namespace {

FileStamp StampFrom(const struct stat& st) {
    // Seconds and nanoseconds become one number: 2 s and 500000000 ns give 2500000000. The cast
    // comes before the multiplication so that it is done in 64 bits.
    return {st.st_dev, st.st_ino, st.st_size,
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return StampFrom(st);
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes,
                                           FileStamp* stamp) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    struct stat st {};
    // Asked of the open descriptor, not the path, so the checks, the stamp and the content concern
    // the same file even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return std::nullopt;
    }
    if (static_cast<std::size_t>(st.st_size) > maxBytes) {
        errno = EFBIG;
        return std::nullopt;
    }
    // Taken before the content is read, so an edit during the reading shows as a difference from a
    // later StampOf.
    if (stamp) {
        *stamp = StampFrom(st);
    }
    std::string content;
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return content;
        }
        // The size checked earlier may be out of date, so the limit is applied to the bytes really
        // read; exactly maxBytes is still accepted.
        if (content.size() + static_cast<std::size_t>(n) > maxBytes) {
            errno = EFBIG;  // grew while being read
            return std::nullopt;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string ReadFailureText(int error, std::size_t maxBytes) {
    switch (error) {
        case ELOOP:
            return "it is a symbolic link";
        case EINVAL:
            return "it is not a regular file";
        case EFBIG:
            return "it is larger than " + std::to_string(maxBytes) + " bytes";
        default:
            return std::strerror(error);
    }
}

// lstat does not follow a symbolic link, so a link at the path does not lend its target's mode,
// and the rename puts the new file in place of the link itself.
bool ReplaceFileAtomically(const std::string& path, const std::string& content, unsigned mode) {
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    }
    // Beside the target, since rename works only within one file system. mkostemp fills in the
    // X's, so temp then holds the real name.
    std::string temp = path + ".XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return false;
    }
    // The content must be on disk before the rename makes it visible, or a crash could leave the
    // new name with missing data. The descriptor is closed by hand because close can report a
    // write error too.
    const bool written = ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0 &&
                         WriteAll(fd.get(), content) && ::fsync(fd.get()) == 0 &&
                         ::close(fd.release()) == 0;
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename is an entry in the folder and lasts through a crash only once the folder is
    // synced. A false from here on comes with the new file already in place.
    Fd dir(::open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.get() >= 0 && ::fsync(dir.get()) == 0;
}

}  // namespace ddns::posix
