// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Replay files on disk. A recording's file is made ready before the game
// starts, so that a name that cannot be written is refused at once, while
// the user's terminal is still theirs; but it takes its name only once the
// recording has really started (the first block with a checkpoint is on the
// disk): until then it is a file without a name in the same folder, so a
// game that cannot start (no terminal, no display, a --host that cannot
// listen) or a recording that fails at once leaves an existing file as it
// was, and a new name is never left empty. An existing file is replaced
// only when the player said to (--force).
//
// Each block goes out in one write with the ending signals held back, so a
// signal never leaves half a block behind; a write that fails part-way (a
// full disk) takes the file back to its last whole block, so all of the
// session before the failure replays.
#include <memory>
#include <optional>
#include <string>

#include "replay/replay_output.h"

namespace rd::replay {

class FileOutput : public Output {
  public:
    enum class Refusal { none, exists, cannotWrite };
    // The file to record into, or nullptr with `why` (one line, naming the
    // file) and the kind of refusal. Nothing is created or changed at
    // `path` yet. Until it has its name the file has none (where the file
    // system has files without names, unless `unnamed` is false) or a
    // hidden one beside it, removed unless the recording starts.
    static std::unique_ptr<FileOutput> create(const std::string& path, bool overwrite, std::string& why,
                                              Refusal& refusal, bool unnamed = true);
    // Closes the file; a recording that never started leaves nothing.
    ~FileOutput() override;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    bool write(std::string_view bytes) override;
    bool started() override;
    std::string error() const override { return error_; }

  private:
    FileOutput(int fd, std::string path, std::string target, std::string temporary, bool overwrite, bool existed)
        : fd_(fd), path_(std::move(path)), target_(std::move(target)), temporary_(std::move(temporary)),
          overwrite_(overwrite), existed_(existed) {}
    // Gives the file its name: path_, replacing what is there if overwrite_.
    bool publish(std::string& why);

    int fd_;
    std::string path_;       // the name the recording takes, as the player gave it
    std::string target_;     // the file that name leads to (through a symbolic link)
    std::string temporary_;  // its name until then, "" for a file without a name
    bool overwrite_;
    bool existed_;           // a file had that name when the recording was made ready
    bool named_ = false;     // the file has its name
    std::size_t size_ = 0;   // bytes written whole
    std::string error_;
};

// The whole of a replay file, or nothing with `why` (one line, naming the
// file) when it cannot be read. Anything but a regular file (a directory, a
// FIFO, a device) is refused without being read or waited on.
std::optional<std::string> readFile(const std::string& path, std::string& why);

}  // namespace rd::replay
