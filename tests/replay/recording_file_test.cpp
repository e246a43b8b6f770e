// SPDX-License-Identifier: GPL-2.0-or-later
// Recordings and the disk. A recording's file takes its name only once the
// recording has started, so a file recorded over stays as it was until
// then; a disk that fills up (a small tmpfs, or the file size limit) stops
// the recording at a whole block, the message says so, and everything
// before the failure replays.
#include "replay/replay_file.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "flow/session.h"
#include "replay/recorded_session.h"
#include "replay/replay_format.h"
#include "replay/replay_host.h"

namespace rd::replay {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void spit(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The names in a folder.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Folder {
  public:
    Folder() {
        char name[] = "/tmp/rd_recording_XXXXXX";
        path_ = mkdtemp(name) != nullptr ? name : "";
    }
    ~Folder() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const fs::path& path() const { return path_; }

    // Puts a tmpfs of `bytes` here, in a mount namespace of this process's
    // own; "" when it could, otherwise why not.
    std::string mountSmallDisk(std::size_t bytes) {
        if (unshare(CLONE_NEWNS) != 0) {
            // Not root: a user namespace of its own may still mount one.
            const uid_t uid = getuid();
            const gid_t gid = getgid();
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
            spit("/proc/self/setgroups", "deny");
            spit("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            spit("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return std::string("/ stays shared: ") + std::strerror(errno);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        }
        mounted_ = true;
        return {};
    }

  private:
    fs::path path_;
    bool mounted_ = false;
};

// While it lives, files this process writes end at `bytes`: a write past
// that fails (EFBIG), as the kernel does it, the signal that would come
// with it ignored.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit before_{};
    void (*previous_)(int) = SIG_DFL;
};

// The session of tests/replay/recorded_session.h, recorded once into memory:
// the bytes a recording that does not fail writes.
const std::string& wholeRecording() {
    static const std::string bytes = [] {
        test::RecordedSession session(test::roundAndQuit());
        session.run();
        return session.bytes();
    }();
    return bytes;
}

std::unique_ptr<FileOutput> outputAt(const fs::path& path, bool overwrite, bool unnamed = true) {
    std::string why;
    FileOutput::Refusal refusal{};
    auto output = FileOutput::create(path.string(), overwrite, why, refusal, unnamed);
    EXPECT_TRUE(output) << why;
    return output;
}

// The names of a folder other than the hidden one a recording may have until it starts.
std::vector<std::string> shownNamesIn(const fs::path& folder) {
    std::vector<std::string> names = namesIn(folder);
    std::erase_if(names, [](const std::string& name) { return name.rfind(".evening.rdr.", 0) == 0; });
    return names;
}

TEST(RecordingFile, TakesItsNameOnlyOnceTheRecordingHasStarted) {
    struct Case {
        const char* name;
        bool over;     // an old recording has the name (--force)
        bool unnamed;  // a file without a name until then (else a hidden one)
    };
    const Case cases[] = {
        {"a new name", false, true},
        {"over an old file", true, true},
        {"a new name, from a hidden file", false, false},
        {"over an old file, from a hidden file", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const fs::path path = folder.path() / "evening.rdr";
        if (c.over) spit(path, "the old recording");
        const std::vector<std::string> before = namesIn(folder.path());
        {
            const auto output = outputAt(path, c.over, c.unnamed);
            ASSERT_TRUE(output);
            ASSERT_TRUE(output->write("a header"));
            EXPECT_EQ(shownNamesIn(folder.path()), before) << "nothing new while the recording has not started";
            EXPECT_EQ(namesIn(folder.path()).size(), before.size() + (c.unnamed ? 0 : 1));
            if (c.over) {
                EXPECT_EQ(slurp(path), "the old recording");
            }
            ASSERT_TRUE(output->started()) << output->error();
            EXPECT_EQ(slurp(path), "a header");
            ASSERT_TRUE(output->write(" and a block"));
            EXPECT_EQ(slurp(path), "a header and a block");
        }
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"evening.rdr"});
        // One that never starts leaves nothing behind.
        outputAt(folder.path() / "never.rdr", false, c.unnamed)->write("a header");
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"evening.rdr"});
    }
}

// A name whose file appeared meanwhile is not taken without --force.
TEST(RecordingFile, ANameTakenMeanwhileIsNotRecordedOver) {
    for (const bool unnamed : {true, false}) {
        Folder folder;
        const fs::path path = folder.path() / "evening.rdr";
        const auto output = outputAt(path, false, unnamed);
        ASSERT_TRUE(output);
        spit(path, "someone else's");
        ASSERT_TRUE(output->write("a header"));
        EXPECT_FALSE(output->started());
        EXPECT_EQ(output->error(), "the recording into '" + path.string() + "' could not start: File exists");
        EXPECT_EQ(slurp(path), "someone else's");
    }
}

// A disk that refuses what is written: one that fills up after `room`
// bytes of the recording, in one of two ways.
struct Disk {
    const char* name;
    const char* reason;  // strerror of the failure
    // Prepares `folder` so that it takes `room` bytes more; "" when ready,
    // otherwise why it cannot be had here.
    std::string (*prepare)(Folder& folder, std::size_t room, std::unique_ptr<FileSizeLimit>& limit);
};

const Disk kDisks[] = {
    {"FullTmpfs", "No space left on device",
     [](Folder& folder, std::size_t room, std::unique_ptr<FileSizeLimit>&) {
         // A tmpfs counts whole pages: `room` is rounded to them.
         return folder.mountSmallDisk(room);
     }},
    {"FileSizeLimit", "File too large",
     [](Folder&, std::size_t room, std::unique_ptr<FileSizeLimit>& limit) {
         limit = std::make_unique<FileSizeLimit>(room);
         return std::string();
     }},
};

class FullDisk : public ::testing::TestWithParam<Disk> {};

TEST_P(FullDisk, StopsTheRecordingAtAWholeBlockThatReplays) {
    const std::string& whole = wholeRecording();
    constexpr std::size_t kRoom = 4096;  // a page of the tmpfs
    ASSERT_GT(whole.size(), kRoom + 512) << "a session that fills the disk";
    Folder folder;
    std::unique_ptr<FileSizeLimit> limit;
    if (const std::string why = GetParam().prepare(folder, kRoom, limit); !why.empty()) {
        GTEST_SKIP() << "needs a small disk of its own, and " << why << " (run as root)";
    }
    const fs::path path = folder.path() / "evening.rdr";
    std::string failure;
    {
        const auto output = outputAt(path, false);
        ASSERT_TRUE(output);
        failure = test::RecordedSession(test::roundAndQuit(), output.get()).run();
    }
    limit.reset();
    const std::string stopped = "the recording into '" + path.string() + "' stopped: " + GetParam().reason +
                                "; the file keeps the first ";
    EXPECT_EQ(failure.rfind(stopped, 0), 0u) << failure;
    EXPECT_NE(failure.find(" s of the session, which replay as recorded"), std::string::npos) << failure;

    const std::string kept = slurp(path);
    EXPECT_LE(kept.size(), kRoom);
    EXPECT_EQ(whole.compare(0, kept.size(), kept), 0) << "the recording up to a point";
    const ReadResult read = rd::replay::read(kept);
    ASSERT_TRUE(read.replay) << "ends at a whole block: " << read.error;
    EXPECT_FALSE(read.replay->ending);
    const Outcome outcome = replayGame(nullptr, nullptr, *read.replay, nullptr);
    EXPECT_EQ(outcome.kind, Outcome::Kind::cutOff) << outcome.message;
    EXPECT_GT(outcome.checkpointsMatched, 10);
    EXPECT_EQ(outcome.checkpointsMatched, outcome.checkpoints);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"evening.rdr"});
}

// With no room at all the recording cannot start, and a file it was to
// record over (--force) is left as it was.
TEST_P(FullDisk, AFileRecordedOverStaysAsItWasWhenTheRecordingCannotStart) {
    Folder folder;
    std::unique_ptr<FileSizeLimit> limit;
    const fs::path path = folder.path() / "evening.rdr";
    const std::string old(4096, 'o');  // a whole page of the tmpfs
    if (GetParam().prepare == kDisks[0].prepare) {
        if (const std::string why = GetParam().prepare(folder, old.size(), limit); !why.empty()) {
            GTEST_SKIP() << "needs a small disk of its own, and " << why << " (run as root)";
        }
        spit(path, old);
    } else {
        spit(path, old);
        GetParam().prepare(folder, 16, limit);  // less than a header
    }
    ASSERT_EQ(slurp(path), old);
    std::string failure;
    {
        const auto output = outputAt(path, true);
        ASSERT_TRUE(output);
        failure = test::RecordedSession(test::roundAndQuit(), output.get()).run();
    }
    limit.reset();
    EXPECT_EQ(failure, "the recording into '" + path.string() + "' could not start: " + GetParam().reason + "; '" +
                           path.string() + "' is as it was");
    EXPECT_EQ(slurp(path), old);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"evening.rdr"});
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDisk, ::testing::ValuesIn(kDisks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rd::replay
