// SPDX-License-Identifier: GPL-2.0-or-later
// The replay format: what the writer writes reads back the same, block by
// block, and every kind of damaged file gets its own one-line reason.
#include "replay/replay_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rd::replay {
namespace {

// The header that the sample files and hand-made blocks here begin with. Its start time of 36000 s
// is ten hours after midnight, well inside the day the reader allows, so a test that is about
// something else never trips over the start-time check.
Header sampleHeader() {
    Header header;
    header.gameVersion = "1.0.0";
    header.hostName = "terminal";
    header.midnightOffset = 36000LL * kPitHz;
    return header;
}

// A replay of every kind of event, in two blocks, ended by Exit.
std::string sampleFile(std::vector<std::size_t>* blockEnds = nullptr) {
    // The order of calls is the order of the records, and points never go back. The two blocks are
    // cut by takeBlock, whose argument says how far the block reached. `blockEnds` gets three
    // offsets: the end of the header, of the first block and of the second. The damage cases index
    // it as 0, 1 and 2.
    Writer writer(sampleHeader());
    std::string file = writer.headerBytes();
    if (blockEnds != nullptr) blockEnds->push_back(file.size());
    writer.key(0, "1");
    writer.checkpoint(3, 0xDEADBEEF, 0x01234567);
    writer.time(3, 4000);
    // Negative on purpose, to take a time backwards through the signed encoding. 65000 is still
    // within the one clock tick that a time may go back.
    writer.time(9, -65000);
    // The block reaches point 10 although its last event is at 9, so a reader that took the last
    // event's point for the block's reach would be caught.
    file += writer.takeBlock(10);
    if (blockEnds != nullptr) blockEnds->push_back(file.size());
    writer.key(300, extendedKey(72));
    writer.key(300, "\r");
    writer.colours(301, PlayerColours::distinct);
    writer.checkpoint(4000, 7, 8);
    writer.end(4001, Ending::exit);
    file += writer.takeBlock(4001);
    if (blockEnds != nullptr) blockEnds->push_back(file.size());
    return file;
}

TEST(ReplayFormat, ReadsBackWhatWasWritten) {
    const ReadResult result = read(sampleFile());
    ASSERT_TRUE(result.replay) << result.error;
    const Replay& replay = *result.replay;
    EXPECT_EQ(replay.header.gameVersion, "1.0.0");
    EXPECT_EQ(replay.header.hostName, "terminal");
    EXPECT_EQ(replay.header.midnightOffset, 36000LL * kPitHz);
    using K = Event::Kind;
    // Sets the kind and the point, then lets `fill` set the fields that kind uses. The others keep
    // their defaults, so the comparison below also fails if the reader leaves something in a field
    // that does not belong to the kind.
    auto event = [](K kind, std::uint64_t point, auto&& fill) {
        Event e;
        e.kind = kind;
        e.point = point;
        fill(e);
        return e;
    };
    const std::vector<Event> expected = {
        event(K::key, 0, [](Event& e) { e.key = "1"; }),
        event(K::checkpoint, 3, [](Event& e) { e.screen = 0xDEADBEEF, e.random = 0x01234567; }),
        event(K::time, 3, [](Event& e) { e.delta = 4000; }),
        event(K::time, 9, [](Event& e) { e.delta = -65000; }),
        event(K::key, 300, [](Event& e) { e.key = extendedKey(72); }),
        event(K::key, 300, [](Event& e) { e.key = "\r"; }),
        event(K::colours, 301, [](Event& e) { e.colours = PlayerColours::distinct; }),
        event(K::checkpoint, 4000, [](Event& e) { e.screen = 7, e.random = 8; }),
        event(K::end, 4001, [](Event& e) { e.ending = Ending::exit; }),
    };
    EXPECT_EQ(replay.events, expected);
    // Each pair is the point a block reached and its number of events. The record of how far a
    // block got is not counted as an event, but the session's end is: 4 events up to point 10,
    // then 5 up to 4001.
    EXPECT_EQ(replay.blocks, (std::vector<Replay::Block>{{10, 4}, {4001, 5}}));
    EXPECT_EQ(replay.lastPoint, 4001u);
    EXPECT_EQ(replay.ending, Ending::exit);
}

TEST(ReplayFormat, AFileThatStopsBetweenBlocksIsTheSessionUpToThere) {
    std::vector<std::size_t> ends;
    const std::string file = sampleFile(&ends);
    const ReadResult firstBlock = read(file.substr(0, ends[1]));
    ASSERT_TRUE(firstBlock.replay) << firstBlock.error;
    EXPECT_EQ(firstBlock.replay->events.size(), 4u);
    // 10 comes from the block's own reach, not from its last event, which is at 9.
    EXPECT_EQ(firstBlock.replay->lastPoint, 10u);
    EXPECT_FALSE(firstBlock.replay->ending);
}

TEST(ReplayFormat, AnEmptyBlockStillSaysHowFarTheRecordingGot) {
    Writer writer(sampleHeader());
    // Without a checkpoint the reader would refuse the file as no recording of a session, and the
    // test would never get to the empty block.
    writer.checkpoint(0, 1, 2);
    std::string file = writer.headerBytes() + writer.takeBlock(10);
    file += writer.takeBlock(3000);
    EXPECT_EQ(writer.takeBlock(3000), "") << "nothing new, no block";
    const ReadResult result = read(file);
    ASSERT_TRUE(result.replay) << result.error;
    EXPECT_EQ(result.replay->lastPoint, 3000u);
}

// A byte of the file changed or the file cut, and the reason the reader gives.
struct Damage {
    const char* name;
    // A plain function pointer, so the lambdas in the table capture nothing. They use the file,
    // the block ends, or constants of this file.
    std::string (*damage)(const std::string& file, const std::vector<std::size_t>& blockEnds);
    // Compared as a whole, byte positions included: a reworded message or a record that changes
    // its size needs a change here too.
    std::string error;
};

// Works on a copy and leaves the check sums as they were. A case that expects another reason than
// a differing check sum therefore also shows that the reader makes that other check first, as with
// the version at byte 8 and the name length at byte 9.
std::string withByte(std::string file, std::size_t at, char value) {
    file[at] = value;
    return file;
}

// A valid block around any payload, so that what the reader meets inside is what is tested.
std::string block(const std::string& payload) {
    // A block is the payload's length as a varint, the payload, then its CRC-32 with the lowest
    // byte first. A payload under 128 bytes has a length of one byte, which is why the expected
    // positions of a first record are kFirstBlock + 1.
    std::string out;
    putVarint(out, payload.size());
    out += payload;
    const std::uint32_t sum = crc32(payload);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((sum >> (8 * i)) & 0xFF);
    return out;
}

// Must stay above the constants and the table below: they are built from it when the program
// starts, in the order in which they stand.
const std::string kHeader = Writer(sampleHeader()).headerBytes();

// Writes the header anew instead of changing bytes in it, so its check sum is right and the reader
// gets as far as judging the start time.
std::string headerAt(Pit midnightOffset) {
    Header header = sampleHeader();
    header.midnightOffset = midnightOffset;
    return Writer(header).headerBytes();
}

// Records, each `step` points after the one before.
std::string checkpointAt(std::uint64_t step) {
    // The tag, the step, and eight bytes for the two digests: 10 bytes for a step below 128, 11
    // for one of 3000. The positions expected in the table count on these sizes.
    std::string out = "\x04";
    putVarint(out, step);
    return out + std::string(8, '\x01');
}
std::string timeAfter(std::uint64_t step, std::int64_t delta) {
    std::string out = "\x01";
    putVarint(out, step);
    // Folds the sign into the lowest bit so that small moves either way stay short: 4000 becomes
    // 8000, and -65000 becomes 129999. The shift by 63 gives all ones for a negative delta and
    // zero otherwise.
    putVarint(out, (static_cast<std::uint64_t>(delta) << 1) ^ static_cast<std::uint64_t>(delta >> 63));
    return out;
}
// The record that says how far a block got. A block without it is refused, so the payloads that
// are to be read to their end finish with one.
std::string reachedAfter(std::uint64_t step) {
    std::string out = "\x06";
    putVarint(out, step);
    return out;
}
const std::size_t kFirstBlock = kHeader.size();
const std::size_t kSecondBlock = [] {
    std::vector<std::size_t> ends;
    sampleFile(&ends);
    return ends[1];
}();

// Payloads with a zero byte are given with their length, since a string made from the bare literal
// would stop at the first zero. Each bad block stands alone after a good header, so the position
// in the reason is that of the record at fault.
const Damage kDamages[] = {
    {"Empty", [](const std::string&, const auto&) { return std::string(); }, "is empty: it is not a replay"},
    {"WrongMagic", [](const std::string& f, const auto&) { return withByte(f, 2, 'X'); },
     "is not a RATTLEDASH replay"},
    {"SomeOtherFile", [](const std::string&, const auto&) { return std::string("#!/bin/sh\necho hello\n"); },
     "is not a RATTLEDASH replay"},
    {"NewerVersion", [](const std::string& f, const auto&) { return withByte(f, 8, 3); },
     "is a replay of format version 3, newer than this build reads (2)"},
    {"VersionZero", [](const std::string& f, const auto&) { return withByte(f, 8, 0); },
     "has a bad header: format version 0 does not exist"},
    {"CutInTheMagic", [](const std::string& f, const auto&) { return f.substr(0, 5); }, "is cut short in its header"},
    {"CutInTheHeader", [](const std::string& f, const auto&) { return f.substr(0, 14); }, "is cut short in its header"},
    {"FlippedByteInTheHeader", [](const std::string& f, const auto&) { return withByte(f, 12, 'X'); },
     "has a damaged header (its check sum differs)"},
    {"HugeNameLength", [](const std::string& f, const auto&) { return withByte(f, 9, static_cast<char>(200)); },
     "has a bad header: a name of 200 bytes"},
    {"CutInTheMiddle", [](const std::string& f, const auto& ends) { return f.substr(0, ends[1] + 5); },
     "is cut short at byte " + std::to_string(kSecondBlock) + ", in the middle of a block"},
    {"CutInTheLastCheckSum", [](const std::string& f, const auto& ends) { return f.substr(0, ends[2] - 1); },
     "is cut short at byte " + std::to_string(kSecondBlock) + ", in the middle of a block"},
    {"FlippedByteInACheckpoint",
     [](const std::string& f, const auto& ends) {
         // The first block: length, key (3 bytes), then the checkpoint's tag, step and digests.
         return withByte(f, ends[0] + 1 + 3 + 2 + 1, 'Z');
     },
     "is damaged at byte " + std::to_string(kFirstBlock) + ": a block fails its check sum"},
    {"HugeLengthField",
     [](const std::string& f, const auto& ends) {
         std::string huge;
         // Takes the place of the one length byte of the first block. The file is also far too
         // short for such a length, so the expected reason shows that the limit is checked before
         // the bytes are looked for.
         putVarint(huge, 0xFFFFFFFFFFull);
         return f.substr(0, ends[0]) + huge + f.substr(ends[0] + 1);
     },
     "is damaged at byte " + std::to_string(kFirstBlock) + ": a block claims 1099511627775 bytes, more than a block holds (1048576)"},
    {"UnknownRecord", [](const std::string&, const auto&) { return kHeader + block("\x09\x01"); },
     "is damaged at byte " + std::to_string(kFirstBlock + 1) + ": a record of an unknown kind"},
    {"ColoursOfNoKnownKind", [](const std::string&, const auto&) { return kHeader + block(std::string("\x07\x01\x02\x06\x00", 5)); },
     "is damaged at byte " + std::to_string(kFirstBlock + 1) + ": the players' colours are not ones this build knows"},
    {"RecordCutInsideABlock", [](const std::string&, const auto&) { return kHeader + block(std::string("\x04\x01\x02", 3)); },
     "is damaged at byte " + std::to_string(kFirstBlock + 1) + ": a checkpoint is cut short"},
    {"BlockWithoutItsEnd", [](const std::string&, const auto&) { return kHeader + block(std::string("\x02\x00\x31", 3)); },
     "is damaged at byte " + std::to_string(kFirstBlock + 1) + ": a block does not say how far it reached"},
    {"NulAsAKey", [](const std::string&, const auto&) { return kHeader + block(std::string("\x02\x00\x00\x06\x00", 5)); },
     "is damaged at byte " + std::to_string(kFirstBlock + 1) + ": a key is not a key"},
    {"HeaderOnly", [](const std::string&, const auto&) { return kHeader; },
     "holds no checkpoint: it is not the recording of a session"},
    {"NoCheckpoint", [](const std::string&, const auto&) { return kHeader + block(std::string("\x02\x00\x31\x06\x00", 5)); },
     "holds no checkpoint: it is not the recording of a session"},
    {"StartsAtMidnightOfTheNextDay",
     [](const std::string& f, const auto& ends) { return headerAt(kPitPerDay) + f.substr(ends[0]); },
     "has a bad header: a start time past midnight"},
    {"AStepOfMorePointsThanABlockHas",
     [](const std::string&, const auto&) { return kHeader + block(checkpointAt(0) + reachedAfter(std::uint64_t{1} << 40)); },
     "is damaged at byte " + std::to_string(kFirstBlock + 11) + ": a block of 17 bytes claims more than 4164 input points, "
     "more than a session makes in one"},
    // Each step within the bound, their sum beyond it.
    {"StepsThatSumToMorePointsThanABlockHas",
     [](const std::string&, const auto&) { return kHeader + block(checkpointAt(3000) + reachedAfter(3000)); },
     "is damaged at byte " + std::to_string(kFirstBlock + 12) + ": a block of 14 bytes claims more than 4152 input points, "
     "more than a session makes in one"},
    // 1 and then 2 << 63: a reader that let the bits past 64 go would take it for 1.
    {"AVarintOfMoreThan64Bits",
     [](const std::string&, const auto&) {
         // The tenth byte of a varint begins at bit 63, so its 2 stands for bit 64, which no
         // longer fits. The eight zeros after it are the checkpoint's digests.
         return kHeader + block("\x04" + std::string("\x81") + std::string(8, '\x80') + "\x02" + std::string(8, '\0') +
                                reachedAfter(0));
     },
     "is damaged at byte " + std::to_string(kFirstBlock + 1) + ": a record's point is out of range"},
    {"AVarintOfElevenBytes",
     [](const std::string&, const auto&) {
         // 64 bits need at most ten bytes of seven bits. Here the tenth still says that more
         // follows, and the first of the nine zeros is the eleventh; the other eight are the
         // digests. The value would be just 1, so it is the length alone that is refused.
         return kHeader + block("\x04" + std::string("\x81") + std::string(9, '\x80') + std::string(9, '\0') + reachedAfter(0));
     },
     "is damaged at byte " + std::to_string(kFirstBlock + 1) + ": a record's point is out of range"},
    {"AFirstTimeOfADay",
     [](const std::string&, const auto&) { return kHeader + block(checkpointAt(0) + timeAfter(1, kPitPerDay) + reachedAfter(1)); },
     "is damaged at byte " + std::to_string(kFirstBlock + 11) + ": a time moves the session's by 86399.85 s, more than a "
     "recording does"},
    {"ALaterTimeOfMoreThanASecond",
     [](const std::string&, const auto&) {
         // The first time moves by two seconds and is accepted, since a first time may move by
         // almost a day. Only the second is held to kMaxTimeJump. The 6 in the position is the
         // size of the first time record: tag, step and a varint of four bytes.
         return kHeader + block(checkpointAt(0) + timeAfter(1, 2 * kPitHz) + timeAfter(1, kMaxTimeJump + 1) + reachedAfter(1));
     },
     "is damaged at byte " + std::to_string(kFirstBlock + 11 + 6) + ": a time moves the session's by 1.00 s, more than a "
     "recording does"},
    {"ATimeBackByMoreThanAClockTick",
     [](const std::string&, const auto&) {
         return kHeader + block(checkpointAt(0) + timeAfter(1, -kPitPerClockTick - 1) + reachedAfter(1));
     },
     "is damaged at byte " + std::to_string(kFirstBlock + 11) + ": a time moves the session's back by 0.05 s, more than a "
     "recording does"},
    {"EventsAfterTheEnd",
     [](const std::string& f, const auto&) { return f + block(std::string("\x02\x00\x31\x06\x00", 5)); },
     "is damaged at byte " + std::to_string(sampleFile().size() + 1) + ": it goes on after the session's end"},
};

class DamagedFile : public ::testing::TestWithParam<Damage> {};

// The undamaged file is made afresh for each case, and its block ends go to the damage function
// along with it.
TEST_P(DamagedFile, IsRefusedWithItsReason) {
    std::vector<std::size_t> ends;
    const std::string file = sampleFile(&ends);
    const ReadResult result = read(GetParam().damage(file, ends));
    EXPECT_FALSE(result.replay);
    EXPECT_EQ(result.error, GetParam().error);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedFile, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// Each bound is what a session can have: the file at each of them reads.
TEST(ReplayFormat, ABoundItselfIsWhatASessionCanHave) {
    // A block of n bytes may claim this many points.
    const auto most = [](std::size_t bytes) { return kQuietPointsPerBlock + kPointsPerByte * bytes; };
    // These are the neighbours of the refused cases above, one unit inside the limit where those
    // are one beyond. For the points, the checkpoint takes 10 bytes and the reach 3, hence
    // most(13), which is 4096 + 4 * 13 = 4148. That still fits a varint of two bytes, so the block
    // really has 13.
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"the last start before midnight", headerAt(kPitPerDay - 1) + block(checkpointAt(0) + reachedAfter(1))},
        {"as many points as a block may have", kHeader + block(checkpointAt(0) + reachedAfter(most(13)))},
        {"the most a first time moves", kHeader + block(checkpointAt(0) + timeAfter(1, kPitPerDay - 1) + reachedAfter(1))},
        {"the most a later time moves",
         kHeader + block(checkpointAt(0) + timeAfter(1, kPitPerDay - 1) + timeAfter(1, kMaxTimeJump) + reachedAfter(1))},
        {"a clock tick back", kHeader + block(checkpointAt(0) + timeAfter(1, -kPitPerClockTick) + reachedAfter(1))},
    };
    for (const auto& c : cases) {
        const ReadResult result = read(c.file);
        EXPECT_TRUE(result.replay) << c.name << ": " << result.error;
    }
}

// Every cut of a valid file is either a shorter valid replay (at a block's
// end) or refused: never a crash, never events beyond the cut.
TEST(ReplayFormat, EveryCutIsAShorterReplayOrRefused) {
    std::vector<std::size_t> ends;
    const std::string file = sampleFile(&ends);
    // Stops one byte short of the whole file, so the end of the first block is the one cut that
    // must read. Cutting to nothing is included and must be refused.
    for (std::size_t n = 0; n < file.size(); ++n) {
        const ReadResult result = read(file.substr(0, n));
        // The header alone holds no session.
        const bool atBlockEnd = n != ends[0] && std::find(ends.begin(), ends.end(), n) != ends.end();
        EXPECT_EQ(result.replay.has_value(), atBlockEnd) << "cut at " << n << ": " << result.error;
        // A replay and a reason exclude each other: a refusal has to say why, and a file that
        // reads must leave the error empty.
        EXPECT_EQ(result.error.empty(), atBlockEnd) << "cut at " << n;
    }
}

TEST(ReplayFormat, CheckSumIsTheStandardOne) {
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);  // the CRC-32 check value
    EXPECT_EQ(crc32(""), 0u);
}

}  // namespace
}  // namespace rd::replay
