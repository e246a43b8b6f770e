// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/seat_store.h"

#include <array>
#include <cerrno>
#include <ctime>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

namespace rd::net {

namespace {

// Turns a player token into a file path once, in the constructor, and then reads, replaces or
// removes the resume token kept there. An empty path means no storage, and both load and save
// return at once. Saving a token runs in a fixed order: make the folders, sweep out stale files,
// write a temporary file, rename it. Loading gives a zero token whenever a step fails, so callers
// have one case to handle.
constexpr std::time_t kStaleAfterSeconds = 24 * 60 * 60;

// Makes each missing folder of `path` (absolute) with mode 0700.
bool makeFolders(const std::string& path) {
    // Each slash ends one prefix to create: "/a/b" makes "/a" and then "/a/b". Starting at 1 skips
    // the root.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // mkdir also reports EEXIST for a plain file or a link, so the last component must prove to be
    // a real directory owned by this user.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// Looks at the open descriptor, not the path, so the answer is about the very file that load
// reads.
bool ownFile(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

void clearStale(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        // Only names shaped like a digest are candidates for removal; other files in the folder
        // stay.
        if (name.size() != 64 || name.find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
        const std::string path = folder + "/" + std::string(name);
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > kStaleAfterSeconds) {
            unlink(path.c_str());
        }
    }
    closedir(dir);
}

}  // namespace

std::string tokenDigest(const Token& token) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    EVP_Digest(token.bytes.data(), token.bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        // High half first: byte 0xA7 gives "a7", so 32 digest bytes make 64 digits.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

std::string seatStoreFolder(const char* xdgStateHome, const char* home) {
    if (xdgStateHome != nullptr && xdgStateHome[0] == '/') return std::string(xdgStateHome) + "/rattledash/seats";
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/rattledash/seats";
    return "";
}

SeatStore::SeatStore(std::string folder, const Token& playerToken) : folder_(std::move(folder)) {
    if (!folder_.empty()) path_ = folder_ + "/" + tokenDigest(playerToken);
}

Token SeatStore::load() const {
    if (path_.empty()) return {};
    const int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    std::array<char, 64> text{};
    ssize_t n = -1;
    if (ownFile(fd)) n = read(fd, text.data(), text.size());
    close(fd);
    // The token is the first 32 characters; the newline that save adds is ignored.
    if (n < 32) return {};
    return Token::fromHex(std::string_view(text.data(), 32)).value_or(Token{});
}

void SeatStore::save(const Token& resume) const {
    if (path_.empty()) return;
    if (resume.isZero()) {
        unlink(path_.c_str());
        return;
    }
    if (!makeFolders(folder_)) return;
    clearStale(folder_);
    // Written whole under another name, then put in place: a reader never
    // sees half a token, and a link planted at the path is replaced, not followed.
    const std::string temporary = path_ + ".new";
    // O_EXCL fails on an existing name, so a leftover from an interrupted save has to go first.
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = resume.hex() + "\n";
    // A short write counts as failure: the temporary file is removed and the path is left as it
    // was.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written || rename(temporary.c_str(), path_.c_str()) != 0) unlink(temporary.c_str());
}

}  // namespace rd::net
