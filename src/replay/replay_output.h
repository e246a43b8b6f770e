// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where a recording goes: a file (replay/replay_file.h) or memory (the
// web page keeps its recording there until the player saves it).
#include <string>
#include <string_view>

namespace rd::replay {

class Output {
  public:
    virtual ~Output() = default;
    // Writes all of bytes, or returns false with the reason in error().
    virtual bool write(std::string_view bytes) = 0;
    // The recording has really started: what is written holds the session's
    // first checkpoint, so it replays. A file takes its name here. False,
    // with the reason in error(), when it cannot.
    virtual bool started() { return true; }
    virtual std::string error() const { return {}; }
};

class MemoryOutput : public Output {
  public:
    bool write(std::string_view bytes) override {
        bytes_ += bytes;
        return true;
    }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

}  // namespace rd::replay
