#pragma once
// Replay files on disk. A recording's file is opened before the game
// starts, so that a name that cannot be written is refused at once; an
// existing file is kept unless the player said to overwrite it. Each block
// goes out in one write with the ending signals held back, so a signal
// never leaves half a block behind.
#include <memory>
#include <optional>
#include <string>

#include "replay/replay_output.h"

namespace rd::replay {

class FileOutput : public Output {
  public:
    enum class Refusal { none, exists, cannotWrite };
    // The file to record into, or nullptr with `why` (one line, naming the
    // file) and the kind of refusal.
    static std::unique_ptr<FileOutput> create(const std::string& path, bool overwrite, std::string& why,
                                              Refusal& refusal);
    ~FileOutput() override;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    bool write(std::string_view bytes) override;
    std::string error() const override { return error_; }

  private:
    FileOutput(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
    std::string error_;
};

// The whole of a replay file, or nothing with `why` (one line, naming the
// file) when it cannot be read.
std::optional<std::string> readFile(const std::string& path, std::string& why);

}  // namespace rd::replay
