// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The imaginary PC in the user's terminal. The opening lines of the game
// appear inline, right below the command that started it, as a console
// program's output does; from the first full-screen drawing the game owns
// the alternate screen; at the end the user's earlier terminal content is
// back, with the game's last text below it. Every wait of the game shows
// the screen, reads keys and sleeps to an absolute deadline on the
// monotonic clock; a loop that only polls rests in poll(2) until a key or
// the next clock tick, so a screen waiting for a key costs almost nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/frame_pacer.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/real_time.h"
#include "platform/text_console.h"
#include "terminal/key_decoder.h"
#include "terminal/key_intake.h"
#include "terminal/renderer.h"
#include "terminal/tty.h"

namespace rd {

class TerminalHost : public Host, private TeletypeSink, private PacerTarget {
  public:
    // The host on standard input and output, or nullptr with the reason in
    // one line in `error` (the caller prints it on standard error and exits
    // non-zero) when either is not a terminal, the locale names a character
    // set other than UTF-8, or the terminal's description (TERM) is missing
    // or says it cannot place the cursor. Nothing is written to the
    // terminal before these are checked. A locale that names no character
    // set (C, POSIX) has the terminal asked whether it shows UTF-8; one that
    // says it does not is refused too, one that does not answer is taken
    // to show UTF-8.
    static std::unique_ptr<TerminalHost> create(std::string& error);

    // Gives the terminal back: leaves the alternate screen, prints the last
    // rows of the screen inline (only when the game came to its end, not
    // when an exception ended it early, a replay stopped before its end
    // among them), shows the cursor, resets the colours and restores the
    // modes as found. It may run after the Machine that uses it is gone.
    ~TerminalHost() override;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    void attach(TextConsole& console, Keyboard& keyboard) override;
    void detach() override;
    Pit now() override { return pacer_.now(); }
    Pit midnightOffset() const override { return time_.midnightOffset(); }
    void idle() override { pacer_.idle(); }
    FramePacer* pacer() override { return &pacer_; }
    void setPlayerColours(PlayerColours choice) override {
        renderer_.setPlayerColours(choice);
        pacer_.redraw();
    }
    PlayerColours playerColours() override { return renderer_.playerColours(); }

    // Shows a title in the terminal's title bar (printable ASCII; the rest
    // is dropped); the terminal's own title comes back at the end.
    void setTitle(std::string_view title) override;
    void endThroughTheGame() override;

    // The last bytes the terminal sent (up to 32), for the test card.
    const std::string& recentInput() const { return recent_; }
    ColorMode colorMode() const { return renderer_.colorMode(); }

  protected:
    void waitStep(Pit t) override { pacer_.waitUntil(t); }

  private:
    TerminalHost(int inFd, int outFd, TerminalFeatures features);

    void teletypeText(std::string_view cp437, std::uint8_t attr, const Palette& palette) override;
    void teletypeNewLine() override;
    void teletypeEnded() override;

    Pit clockNow() override { return time_.now(); }
    bool present(const ScreenImage& image) override;
    void takeInput() override;
    void rest(Pit wake) override;
    void restExactly(Pit t) override { sleepUntilNanos(time_.nanosAt(t)); }
    std::optional<Pit> inputDue() override;

    // Raw mode and the signal handlers, from the first write on.
    void takeTerminal();
    // Asks the terminal whether it shows UTF-8 (terminal/charset_probe.h):
    // true when it answers that it shows each byte as a character.
    bool showsBytes();
    void serviceSignals();
    // An ending signal came while the game ends through its waits (a shared game): HostEnded.
    void endIfAsked();
    // While the screen cannot be shown (the terminal is too small), the game
    // is held as a stop holds it: no time passes for it, keys stay in the
    // terminal, and it goes on where it was once the screen fits again.
    void holdWhileHidden();
    // Asks a terminal smaller than the screen to grow to 80 x 25.
    void askToGrow();
    // Reads and decodes what the terminal sent, and hands the keys to the
    // keyboard (terminal/key_intake.h), in the game's waits and idles.
    void readInput();
    // Waits for input or a signal until wakeNs; true when input is ready.
    bool waitForInput(std::int64_t wakeNs);
    void flushInline();
    void writeOut(std::string_view bytes);
    // A game that ends at once (a replay refused at its first screen) may
    // end before the terminal has answered the question asked at the start:
    // the answer is read here, up to a bound, rather than left for the
    // shell to show as if typed.
    void awaitReply();
    // Writes what goes out at the end; false when the terminal has stopped
    // taking it.
    bool writeLeaving(std::string_view bytes);
    std::string finalRows() const;
    [[noreturn]] void terminalGone();

    Tty tty_;
    RealTime time_;
    KeyDecoder decoder_;
    ScreenRenderer renderer_;
    FramePacer pacer_;
    TextConsole* console_ = nullptr;
    Keyboard* keyboard_ = nullptr;
    bool taken_ = false;  // raw mode and the signal handlers are this host's
    bool attached_ = false;
    bool fullScreen_ = false;
    bool titled_ = false;  // the terminal's title is pushed, to be popped at the end
    int uncaughtAtStart_ = 0;
    std::int64_t replyDueNs_ = 0;  // the terminal's answer is awaited until then (0: not awaited)
    bool endedEarly_ = false;  // the Machine went away during an exception (a replay stopped early)

    std::string pendingInline_;  // teletype output not yet written
    std::string frame_;
    std::string input_;
    std::string recent_;
    std::vector<KeyString> keys_;
    KeyIntake intake_;

    // The size the terminal had when the game asked it to grow, to give
    // back at the end; 0 when it was not asked.
    TerminalSize sizeBeforeGrowing_{0, 0};
    std::string leave_;     // the bytes that leave full-screen mode
    std::string sizeBack_;  // the part of them that gives the size back

    // The console as the Machine left it when it detached: the last rows
    // shown inline at the end come from here, since the console is gone by
    // the time the host is destroyed.
    ScreenImage finalImage_{};
};

}  // namespace rd
