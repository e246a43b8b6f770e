// SPDX-License-Identifier: GPL-2.0-or-later
#include "replay/replay_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replay/replay_format.h"

namespace rd::replay {

namespace {

// What a name that is not a regular file is, for the line that refuses it.
std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something else";
}

std::string inQuotes(const std::string& path) { return "'" + path + "'"; }

// The folder a file of that name goes into.
std::string folderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

// A name beside `path` that nothing has: the recording's name until it takes its own.
std::string besideName(const std::string& path, int attempt) {
    const std::filesystem::path name(path);
    return (name.parent_path() / ("." + name.filename().string() + "." + std::to_string(getpid()) + "." +
                                   std::to_string(attempt)))
        .string();
}

// A file without a name in `folder` (Linux's O_TMPFILE), given one later
// through /proc; -1 with errno EOPNOTSUPP where the file system or the
// system has no such thing.
int unnamedFileIn(const std::string& folder) {
#ifdef O_TMPFILE
    if (access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        // EISDIR: a kernel that predates it and took the folder for a folder.
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    }
#else
    (void)folder;
#endif
    errno = EOPNOTSUPP;
    return -1;
}

}  // namespace

std::unique_ptr<FileOutput> FileOutput::create(const std::string& path, bool overwrite, std::string& why,
                                               Refusal& refusal, bool unnamed) {
    auto refuse = [&](Refusal kind, std::string text) -> std::unique_ptr<FileOutput> {
        refusal = kind;
        why = std::move(text);
        return nullptr;
    };
    const std::string cannot = "cannot record into " + inQuotes(path) + ": ";
    std::string target = path;
    bool existed = false;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        existed = true;
        if (!S_ISREG(info.st_mode)) return refuse(Refusal::cannotWrite, cannot + "it is " + kindOf(info.st_mode) + ", not a file");
        if (!overwrite) return refuse(Refusal::exists, inQuotes(path) + " exists already; add --force to record over it");
        // Through a symbolic link, the file it leads to is the one replaced.
        if (char* real = realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
        if (access(target.c_str(), W_OK) != 0) return refuse(Refusal::cannotWrite, cannot + std::strerror(errno));
    } else if (errno != ENOENT) {
        return refuse(Refusal::cannotWrite, cannot + std::strerror(errno));
    } else if (lstat(path.c_str(), &info) == 0) {
        // A symbolic link that leads nowhere is a name in use all the same.
        existed = true;
        if (!overwrite) return refuse(Refusal::exists, inQuotes(path) + " exists already; add --force to record over it");
    }

    const std::string folder = folderOf(target);
    int fd = -1;
    errno = EOPNOTSUPP;
    if (unnamed) fd = unnamedFileIn(folder);
    std::string temporary;
    if (fd < 0 && errno == EOPNOTSUPP) {
        // No file without a name here: a hidden one beside the recording's
        // name, removed unless the recording starts.
        const std::filesystem::path name(target);
        std::string pattern = (name.parent_path() / ("." + name.filename().string() + ".XXXXXX")).string();
        fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) {
            temporary = pattern;
            const mode_t mask = umask(0);
            umask(mask);
            fchmod(fd, 0644 & ~mask);
        }
    }
    if (fd < 0) return refuse(Refusal::cannotWrite, cannot + std::strerror(errno));
    refusal = Refusal::none;
    return std::unique_ptr<FileOutput>(new FileOutput(fd, path, target, std::move(temporary), overwrite, existed));
}

FileOutput::~FileOutput() {
    ::close(fd_);
    if (!named_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

bool FileOutput::write(std::string_view bytes) {
    if (!error_.empty()) return false;
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::size_t written = 0;
    int failure = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    bool whole = true;
    if (failure != 0 && written > 0) {
        // Half a block would make the whole file unreadable: back to the last whole one.
        whole = ::ftruncate(fd_, static_cast<off_t>(size_)) == 0 &&
                ::lseek(fd_, static_cast<off_t>(size_), SEEK_SET) == static_cast<off_t>(size_);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (failure == 0) {
        size_ += written;
        return true;
    }
    const std::string reason = std::strerror(failure);
    if (named_) {
        error_ = "the recording into " + inQuotes(path_) + " stopped: " + reason;
        if (!whole) error_ += " (and the file could not be cut back to its last whole block)";
    } else {
        error_ = "the recording into " + inQuotes(path_) + " could not start: " + reason;
        if (existed_) error_ += "; " + inQuotes(path_) + " is as it was";
    }
    return false;
}

bool FileOutput::started() {
    if (named_) return true;
    if (!error_.empty()) return false;
    std::string why;
    if (!publish(why)) {
        error_ = "the recording into " + inQuotes(path_) + " could not start: " + why;
        if (existed_) error_ += "; " + inQuotes(path_) + " is as it was";
        return false;
    }
    named_ = true;
    return true;
}

bool FileOutput::publish(std::string& why) {
    const auto failed = [&why] {
        why = std::strerror(errno);
        return false;
    };
    if (temporary_.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        const auto linkTo = [&self](const std::string& name) {
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        };
        if (!overwrite_) return linkTo(target_) || failed();
        // Replaced in one step: the file gets a name of its own beside the
        // old one first, then takes the old one's name.
        for (int attempt = 1; attempt <= 100; ++attempt) {
            const std::string beside = besideName(target_, attempt);
            if (linkTo(beside)) {
                if (::rename(beside.c_str(), target_.c_str()) == 0) return true;
                const int error = errno;
                ::unlink(beside.c_str());
                errno = error;
                return failed();
            }
            if (errno != EEXIST) return failed();
        }
        return failed();
    }
    if (overwrite_) return ::rename(temporary_.c_str(), target_.c_str()) == 0 || failed();
    // A name that came into use meanwhile is refused, where a plain rename would replace it.
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return failed();
#endif
    // A file system that cannot say so: a link is refused the same way.
    if (::link(temporary_.c_str(), target_.c_str()) == 0) {
        ::unlink(temporary_.c_str());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return failed();
    // One without links either: the name is looked at just before.
    struct stat info {};
    if (::lstat(target_.c_str(), &info) == 0) {
        errno = EEXIST;
        return failed();
    }
    return ::rename(temporary_.c_str(), target_.c_str()) == 0 || failed();
}

std::optional<std::string> readFile(const std::string& path, std::string& why) {
    const std::string cannot = "cannot read " + inQuotes(path) + ": ";
    struct stat info {};
    // Looked at before it is opened: opening a FIFO waits for a writer.
    if (stat(path.c_str(), &info) != 0) {
        why = cannot + std::strerror(errno);
        return std::nullopt;
    }
    const auto notAFile = [&](mode_t mode) {
        why = cannot + "it is " + kindOf(mode) + ", not a file";
        return std::nullopt;
    };
    if (!S_ISREG(info.st_mode)) return notAFile(info.st_mode);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = cannot + std::strerror(errno);
        return std::nullopt;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return notAFile(info.st_mode);
    }
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = cannot + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > kMaxFileBytes) {
            why = inQuotes(path) + " is not a replay: it is larger than any replay";
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace rd::replay
