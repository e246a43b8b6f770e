/*
 * Creates the file a recording goes into, writes blocks to it and reads whole files back into
 * memory. Failures are reported as text, not exceptions. A FileOutput owns its descriptor from
 * create() until its destructor closes it.
 */
#include "replay/replay_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replay/replay_format.h"

namespace rd::replay {

std::unique_ptr<FileOutput> FileOutput::create(const std::string& path, bool overwrite, std::string& why,
                                               Refusal& refusal) {
    // Non-blocking, so that a FIFO without a reader is refused rather than waited on.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (overwrite ? O_TRUNC : O_EXCL);
    // Without overwrite, O_EXCL makes the existence check and the creation one step, so an
    // existing file is refused with EEXIST and left untouched.
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        if (errno == EEXIST) {
            refusal = Refusal::exists;
            why = "'" + path + "' exists already; add --force to record over it";
        } else {
            refusal = Refusal::cannotWrite;
            why = "cannot record into '" + path + "': " + std::strerror(errno);
        }
        return nullptr;
    }
    struct stat info {};
    // Looks at the open descriptor rather than the path, so the check concerns the very file that
    // will be written.
    if (fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
        ::close(fd);
        refusal = Refusal::cannotWrite;
        why = "cannot record into '" + path + "': not a regular file";
        return nullptr;
    }
    // Non-blocking mode was needed only for the open.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    refusal = Refusal::none;
    return std::unique_ptr<FileOutput>(new FileOutput(fd, path));
}

FileOutput::~FileOutput() { ::close(fd_); }

bool FileOutput::write(std::string_view bytes) {
    // The first failure is final: later blocks are refused, so none lands after a gap.
    if (!error_.empty()) return false;
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    // Holds blockable signals off this thread until the block is out, so that no handler runs here
    // between partial writes; the old mask returns after a failure too.
    pthread_sigmask(SIG_BLOCK, &all, &before);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so EIO stands in.
            error_ = "the recording into '" + path_ + "' stopped: " + std::strerror(n < 0 ? errno : EIO);
            break;
        }
        // A write may take only part: if 600 of 1000 bytes go out, the loop goes on with the other
        // 400.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return error_.empty();
}

// An empty file gives an empty string; nullopt means failure, with the reason in why.
std::optional<std::string> readFile(const std::string& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot read '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot read '" + path + "': " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Checked after each chunk, so an oversized file is given up at most one buffer past the
        // limit.
        if (bytes.size() > kMaxFileBytes) {
            why = "'" + path + "' is not a replay: it is larger than any replay";
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace rd::replay
