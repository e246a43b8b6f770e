// SPDX-License-Identifier: GPL-2.0-or-later
// What --join says over the host's screen and where it keeps its seat: the
// note for each change of the link and the seat, the notes broken at
// spaces for a 40- or 80-column row, the language its locale asks for, and
// the resume token's file (its name, its mode, and nothing planted at its
// place followed or believed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "net/join.h"
#include "net/seat_store.h"
#include "text/join_texts.h"

namespace rd::net {
namespace {

// One change the client sees, and the note it puts over the host's screen.
struct NoteCase {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    // Empty when the client has seen nothing yet, which is not the same as having seen itself
    // connecting.
    std::optional<JoinSeen> before;
    JoinSeen now;
    WelcomeReason reason;
    bool seatGivenUp;
    std::optional<JoinNote> note;  // nothing: the note shown stays
    bool haveScreen = true;
};
void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

// The second value is the seat; 0 stands for none, as for a guest who only watches.
constexpr JoinSeen kConnecting{GuestState::connecting, 0};
constexpr JoinSeen kWatching{GuestState::joined, 0};
constexpr JoinSeen kInSeat3{GuestState::joined, 3};
constexpr JoinSeen kWaiting3{GuestState::waiting, 3};

class JoinNotes : public testing::TestWithParam<NoteCase> {};

TEST_P(JoinNotes, SayWhatChangedForThisGuest) {
    const NoteCase& c = GetParam();
    Welcome welcome;
    // The role follows from the seat, so that a case cannot describe a player without a seat or a
    // watcher with one.
    welcome.role = c.now.seat != 0 ? Role::player : Role::spectator;
    welcome.seat = c.now.seat;
    welcome.reason = c.reason;
    EXPECT_EQ(noteOnChange(c.before, c.now, welcome, c.seatGivenUp, c.haveScreen), c.note);
}

// The same step from connecting to seat 3 ends in three notes: an empty one when all is as asked,
// kBackInSeat when the seat was resumed, and kJoinedNoScreen while there is no screen yet. A
// watcher who gets a seat is told so although the reason still reads seatsFull. An empty JoinNote
// is a result of its own, unlike nullopt.
INSTANTIATE_TEST_SUITE_P(
    Join, JoinNotes,
    testing::Values(NoteCase{"StillConnecting", std::nullopt, kConnecting, WelcomeReason::asAsked, false, std::nullopt},
                    NoteCase{"AFreeSeatOnArrival", kConnecting, kInSeat3, WelcomeReason::asAsked, false, JoinNote{}},
                    NoteCase{"SeatsFullOnArrival", kConnecting, kWatching, WelcomeReason::seatsFull, false,
                             JoinNote{&texts::kSeatsFull, 7}},
                    NoteCase{"ASeatFreesForAWatcher", kWatching, kInSeat3, WelcomeReason::seatsFull, false,
                             JoinNote{&texts::kSeated, 10, 5000}},
                    NoteCase{"HostSilent", kInSeat3, kWaiting3, WelcomeReason::asAsked, false,
                             JoinNote{&texts::kWaitingForHost, 14}},
                    NoteCase{"BackAfterABreak", kWaiting3, kInSeat3, WelcomeReason::resumed, false,
                             JoinNote{&texts::kBackInSeat, 10, 3000}},
                    NoteCase{"BackAfterARestart", kConnecting, kInSeat3, WelcomeReason::resumed, false,
                             JoinNote{&texts::kBackInSeat, 10, 3000}},
                    NoteCase{"SeatGivenUpMeanwhile", kWaiting3, kWatching, WelcomeReason::seatsFull, true,
                             JoinNote{&texts::kSeatGivenUp, 14, 5000}},
                    NoteCase{"InASeatBeforeTheHostsScreen", kConnecting, kInSeat3, WelcomeReason::asAsked, false,
                             JoinNote{&texts::kJoinedNoScreen, 15}, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct Wrap {
    const char* text;
    int width;
    std::vector<std::string> lines;
};

class WrapWords : public testing::TestWithParam<Wrap> {};

TEST_P(WrapWords, BreakAtSpacesOnly) { EXPECT_EQ(wrapWords(GetParam().text, GetParam().width), GetParam().lines); }

// At 40 columns the long note breaks after "watching,", which ends at column 37, since " and"
// would reach 41. The line of exactly 40 must stay whole. Runs of blanks shrink to one, a word
// wider than the row is cut into pieces of the width (4, 4 and 2 letters of ten), and an empty
// text gives no lines at all.
INSTANTIATE_TEST_SUITE_P(
    Notes, WrapWords,
    testing::Values(Wrap{"waiting for the host...", 40, {"waiting for the host..."}},
                    Wrap{"the seats are full: you are watching, and get a seat when one frees", 40,
                         {"the seats are full: you are watching,", "and get a seat when one frees"}},
                    Wrap{"the seats are full: you are watching, and get a seat when one frees", 80,
                         {"the seats are full: you are watching, and get a seat when one frees"}},
                    Wrap{"exactly forty characters in this line ab", 40, {"exactly forty characters in this line ab"}},
                    Wrap{"a  double   space", 40, {"a double space"}},
                    Wrap{"abcdefghij", 4, {"abcd", "efgh", "ij"}}, Wrap{"", 40, {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(JoinLanguage, TheLocaleChoosesAsTheCLibraryDoes) {
    // The arguments go from the strongest to the weakest, and the first that is neither null nor
    // empty decides. The language part alone counts, so es_ES and es_MX both give Spanish; no
    // locale at all, or "C", gives English.
    EXPECT_EQ(languageOfLocale(nullptr, nullptr, "es_ES.UTF-8"), Language::spanish);
    EXPECT_EQ(languageOfLocale("en_GB.UTF-8", nullptr, "es_ES.UTF-8"), Language::english) << "LC_ALL first";
    EXPECT_EQ(languageOfLocale("", "es_MX", "en_US"), Language::spanish) << "an empty LC_ALL counts for nothing";
    EXPECT_EQ(languageOfLocale(nullptr, nullptr, nullptr), Language::english);
    EXPECT_EQ(languageOfLocale(nullptr, nullptr, "C"), Language::english);
}

class SeatStoreTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the folder's name over the X's, so the pattern has to be an array of its
        // own and not a pointer to a literal.
        char pattern[] = "/tmp/rd-seats-XXXXXX";
        root_ = mkdtemp(pattern);
    }
    // Runs after a failed assertion too, so each test's folder goes with all that was stored in
    // it.
    void TearDown() override { std::system(("rm -rf " + root_).c_str()); }
    std::string root_;
    Token player = *Token::fromHex("00112233445566778899aabbccddeeff");
    Token resume = *Token::fromHex("0123456789abcdef0123456789abcdef");
};

TEST_F(SeatStoreTest, KeepsTheTokenUnderTheDigestInAFileOfItsOwner) {
    // An absolute state folder is used as given, a relative one is passed over for the home
    // folder's .local/state, and with neither the result is empty.
    EXPECT_EQ(seatStoreFolder((root_ + "/state").c_str(), "/home/x"), root_ + "/state/rattledash/seats");
    EXPECT_EQ(seatStoreFolder("relative/path", "/home/x"), "/home/x/.local/state/rattledash/seats");
    EXPECT_EQ(seatStoreFolder(nullptr, nullptr), "");

    const SeatStore store(seatStoreFolder((root_ + "/state").c_str(), nullptr), player);
    // Nothing has been saved and the folder does not exist yet: load answers with the zero token,
    // and the save that follows has to create the folders itself.
    EXPECT_TRUE(store.load().isZero());
    store.save(resume);
    EXPECT_EQ(store.path(), root_ + "/state/rattledash/seats/" + tokenDigest(player));
    EXPECT_EQ(store.load(), resume);
    struct stat st {};
    ASSERT_EQ(stat(store.path().c_str(), &st), 0);
    // The mask leaves the permission bits and drops those for the file's type. The file must be
    // its owner's alone, and so must the folder above it, with 0700.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((root_ + "/state/rattledash").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::ifstream text(store.path());
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, resume.hex());
    // The player's own token must not stand beside the resume token; only its digest shows, in the
    // file's name.
    EXPECT_EQ(line.find(player.hex()), std::string::npos);

    // Saving the zero token is how a seat is forgotten.
    store.save(Token{});
    EXPECT_NE(access(store.path().c_str(), F_OK), 0) << "the seat gone, the file goes";
}

TEST_F(SeatStoreTest, APlantedLinkOrAFileOthersMayReadIsNotBelieved) {
    const SeatStore store(root_ + "/seats", player);
    store.save(resume);
    // The content is still the valid token just saved, so only the mode can be the reason for the
    // refusal.
    chmod(store.path().c_str(), 0644);
    EXPECT_TRUE(store.load().isZero()) << "a file others may read is not this guest's";
    unlink(store.path().c_str());
    const std::string elsewhere = root_ + "/elsewhere";
    std::ofstream(elsewhere) << resume.hex() << "\n";
    // The target holds a valid token under the right mode, so load would believe it if it followed
    // the link.
    chmod(elsewhere.c_str(), 0600);
    ASSERT_EQ(symlink(elsewhere.c_str(), store.path().c_str()), 0);
    EXPECT_TRUE(store.load().isZero()) << "a link is not followed";
    // A token unlike the one in the target, so that a write through the link would show there.
    store.save(*Token::fromHex("ffffffffffffffffffffffffffffffff"));
    std::ifstream untouched(elsewhere);
    std::string line;
    std::getline(untouched, line);
    EXPECT_EQ(line, resume.hex()) << "the link is replaced, not written through";
}

}  // namespace
}  // namespace rd::net
