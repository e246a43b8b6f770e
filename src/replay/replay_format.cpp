// SPDX-License-Identifier: GPL-2.0-or-later
#include "replay/replay_format.h"

#include <array>
#include <cstdio>
#include <limits>

namespace rd::replay {

namespace {

// Record tags inside a block. A key with a character and a key given by its
// scan code (NUL first) have a tag each, so that either is one byte.
constexpr std::uint8_t kTagTime = 1;
constexpr std::uint8_t kTagKey = 2;
constexpr std::uint8_t kTagScanKey = 3;
constexpr std::uint8_t kTagCheckpoint = 4;
constexpr std::uint8_t kTagEnd = 5;
constexpr std::uint8_t kTagReached = 6;
// Written only where a display answered otherwise than predicted, so that
// a recording without it reads in any build.
constexpr std::uint8_t kTagColours = 7;

// A file of at most kMaxFileBytes, whose blocks claim at most
// kQuietPointsPerBlock + kPointsPerByte points for each of their bytes,
// numbers its points far below this: neither they nor the times computed
// from them can overflow.
static_assert((kMaxFileBytes / 7) * kQuietPointsPerBlock + kPointsPerByte * kMaxFileBytes < (std::uint64_t{1} << 53));

// Puts the low byte first, whatever the machine's own byte order: 0x01020304 goes out as 04 03 02
// 01. Cursor::u32 reads in that same order.
void putU32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Folds the sign into the lowest bit, so that a small step back is as short a varint as a small
// step forward: 0, -1, 1, -2 become 0, 1, 2, 3. A plain cast would turn -1 into a number of ten
// bytes.
std::uint64_t zigzag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

// The inverse of zigzag: the low bit says whether to flip the rest. For 3, the half is 1 and the
// mask is all ones, which gives -2.
std::int64_t unzigzag(std::uint64_t value) {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// Reads the bytes of one part of the file, remembering where it is for the
// messages (offsets count from the start of the file).
class Cursor {
  public:
    Cursor(std::string_view bytes, std::size_t base) : bytes_(bytes), base_(base) {}
    bool done() const { return at_ >= bytes_.size(); }
    std::size_t offset() const { return base_ + at_; }
    std::size_t left() const { return bytes_.size() - at_; }

    // Running out of bytes gives nothing rather than an error of its own; each caller says which
    // record or field was cut short.
    std::optional<std::uint8_t> byte() {
        if (done()) return std::nullopt;
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }
    // Seven bits a byte, lowest first, with the top bit set while more follow: AC 02 is 0x2C + (2
    // << 7) = 300. The tenth byte has room for one bit only, so a value above 1 there, a
    // continuation bit included, is refused instead of losing its upper bits.
    std::optional<std::uint64_t> varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const auto b = byte();
            if (!b) return std::nullopt;
            if (shift == 63 && *b > 1) return std::nullopt;  // more than 64 bits
            value |= static_cast<std::uint64_t>(*b & 0x7F) << shift;
            if ((*b & 0x80) == 0) return value;
        }
        return std::nullopt;
    }
    std::optional<std::uint32_t> u32() {
        if (left() < 4) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes_[at_++])) << (8 * i);
        return value;
    }
    // The part is a view into the file's bytes, not a copy, so it lasts only as long as they do.
    // The length asked for is compared with what is left, never added to the position, so a huge
    // one cannot wrap round. On failure the position stays where it was.
    std::optional<std::string_view> take(std::size_t n) {
        if (left() < n) return std::nullopt;
        const std::string_view part = bytes_.substr(at_, n);
        at_ += n;
        return part;
    }

  private:
    std::string_view bytes_;
    std::size_t base_;
    std::size_t at_ = 0;
};

std::string at(std::size_t offset) { return "at byte " + std::to_string(offset); }

std::string seconds(std::int64_t pit) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(pit) / static_cast<double>(kPitHz));
    return text;
}

// What the reader has met so far, across blocks.
struct Reading {
    // The file holds steps, not point numbers. This is their running sum, kept from block to block
    // because a block's first step counts from the point the block before it reached.
    std::uint64_t point = 0;
    bool timed = false;  // a time record has come
    bool checked = false;  // a checkpoint has come
};

// The events of one block (whose check sum has been verified), appended.
std::string readBlock(std::string_view payload, std::size_t base, Replay& replay, Reading& reading) {
    // The base is the payload's place in the file, so that a message names a byte the user can
    // find there, not one counted from the block.
    Cursor in(payload, base);
    bool reached = false;
    std::uint64_t& point = reading.point;
    const std::uint64_t blockStart = point;
    const std::size_t eventsBefore = replay.events.size();
    // The block's allowance: a payload of 10 bytes may claim 4096 + 4 * 10 = 4136 points. Each
    // step is held against what remains of it before being added, so the remainder never goes
    // below zero and the sum cannot wrap.
    const std::uint64_t points = kQuietPointsPerBlock + kPointsPerByte * payload.size();
    while (!in.done()) {
        const std::size_t start = in.offset();
        const std::string damaged = "is damaged " + at(start) + ": ";
        if (reached) return damaged + "a block goes on after saying how far it reached";
        const auto tag = in.byte();
        // Once an end is read, only the record closing its block may follow. The ending is kept in
        // the replay, not in this block, so the rule holds for later blocks too.
        if (replay.ending && tag != kTagReached) return damaged + "it goes on after the session's end";
        const auto step = in.varint();
        if (!step) return damaged + "a record's point is out of range";
        // On the sum: each step may be within the bound while the block's are not.
        if (*step > points - (point - blockStart)) {
            return damaged + "a block of " + std::to_string(payload.size()) + " bytes claims more than " +
                   std::to_string(points) + " input points, more than a session makes in one";
        }
        // A step of 0 is normal: several records can belong to one point, such as a checkpoint, a
        // time and two keys.
        point += *step;
        Event event;
        event.point = point;
        switch (*tag) {
            case kTagTime: {
                const auto delta = in.varint();
                if (!delta) return damaged + "a time is cut short";
                event.kind = Event::Kind::time;
                event.delta = unzigzag(*delta);
                // Only the first time record of the whole file has the wide limit. The flag is set
                // once that record has passed the check, so the second is already held to
                // kMaxTimeJump.
                const std::int64_t most = reading.timed ? kMaxTimeJump : kPitPerDay - 1;
                if (event.delta < -kPitPerClockTick || event.delta > most) {
                    return damaged + "a time moves the session's " + (event.delta < 0 ? "back " : "") + "by " +
                           seconds(event.delta < 0 ? -event.delta : event.delta) + " s, more than a recording does";
                }
                reading.timed = true;
                break;
            }
            case kTagKey:
            case kTagScanKey: {
                const auto code = in.byte();
                // A plain key may not be NUL, as that character marks a key given by its scan
                // code, which has its own tag.
                if (!code || (*tag == kTagKey && *code == 0)) return damaged + "a key is not a key";
                event.kind = Event::Kind::key;
                event.key = *tag == kTagKey ? KeyString(1, static_cast<char>(*code)) : extendedKey(*code);
                break;
            }
            case kTagCheckpoint: {
                const auto screen = in.u32();
                const auto random = in.u32();
                if (!screen || !random) return damaged + "a checkpoint is cut short";
                event.kind = Event::Kind::checkpoint;
                event.screen = *screen;
                event.random = *random;
                reading.checked = true;
                break;
            }
            case kTagEnd: {
                const auto ending = in.byte();
                // An empty optional equals no value, so a missing byte is refused by the same test
                // as an unknown ending, and the dereference below always has a byte to read.
                if (ending != static_cast<std::uint8_t>(Ending::exit) &&
                    ending != static_cast<std::uint8_t>(Ending::stopped)) {
                    return damaged + "the session's end is not one this build knows";
                }
                event.kind = Event::Kind::end;
                event.ending = static_cast<Ending>(*ending);
                replay.ending = event.ending;
                break;
            }
            case kTagReached:
                // This record becomes no event: it closes the block and moves lastPoint on. A
                // block of a time, a key and this record is kept as 2 events and the point
                // reached. The continue skips the push below.
                replay.lastPoint = point;
                replay.blocks.push_back({point, replay.events.size() - eventsBefore});
                reached = true;
                continue;
            case kTagColours: {
                const auto colours = in.byte();
                if (colours != static_cast<std::uint8_t>(PlayerColours::game) &&
                    colours != static_cast<std::uint8_t>(PlayerColours::distinct)) {
                    return damaged + "the players' colours are not ones this build knows";
                }
                event.kind = Event::Kind::colours;
                event.colours = static_cast<PlayerColours>(*colours);
                break;
            }
            default:
                // Records carry no length of their own, so an unknown one cannot be skipped: where
                // the next begins would be a guess.
                return damaged + "a record of an unknown kind";
        }
        replay.events.push_back(std::move(event));
    }
    // A block with an empty payload ends here too, since the loop never ran.
    if (!reached) return "is damaged " + at(base) + ": a block does not say how far it reached";
    return {};
}

}  // namespace

// The table is built on the first call and kept. Entry n is what eight single-bit steps make of n,
// so each byte then costs one look-up instead of eight steps. An empty input gives 0, as the
// starting value and the final inversion cancel out.
std::uint32_t crc32(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : bytes) c = table[(c ^ static_cast<std::uint8_t>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The counterpart of Cursor::varint. 300 leaves 0x2C with the top bit set, AC, then 02; 0 still
// takes one byte.
void putVarint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

// The version byte follows from the number of computer players alone; header.formatVersion is not
// looked at. The fields must go out in the order read() takes them, as nothing in the header says
// which is which.
Writer::Writer(const Header& header) {
    header_ = kMagic;
    const bool computers = header.computerPlayers != 0;
    header_ += static_cast<char>(computers ? 2 : 1);
    for (const std::string& name : {header.gameVersion, header.hostName}) {
        // Cut to the length the reader accepts, which also lets the length fit in its single byte.
        const std::string cut = name.substr(0, kMaxNameBytes);
        header_ += static_cast<char>(cut.size());
        header_ += cut;
    }
    // Must be from 0 to less than a day. A negative offset would become a huge unsigned number,
    // which read() refuses as past midnight.
    putVarint(header_, static_cast<std::uint64_t>(header.midnightOffset));
    if (computers) {
        header_ += static_cast<char>(header.computerPlayers);
        header_ += static_cast<char>(header.computerLevel);
    }
    // The sum is worked out before its own bytes are appended, so it covers all of the header
    // before it, the magic included.
    putU32(header_, crc32(header_));
}

// Starts a record with its tag and its step from the record before. The enumerator's value is
// written as the tag, so the values of Event::Kind must stay equal to the kTag constants the
// reader switches on. Points may not go back: the unsigned difference would wrap into a step the
// reader refuses.
void Writer::open(Event::Kind kind, std::uint64_t point) {
    std::uint8_t tag = static_cast<std::uint8_t>(kind);
    body_ += static_cast<char>(tag);
    putVarint(body_, point - lastPoint_);
    lastPoint_ = point;
}

void Writer::time(std::uint64_t point, std::int64_t delta) {
    open(Event::Kind::time, point);
    putVarint(body_, zigzag(delta));
}

// Writes its own start instead of calling open(), because one kind of event has two tags here.
// What is neither one character nor NUL and a scan code is dropped without a trace, and lastPoint_
// then stays as it was, so the next step is still right.
void Writer::key(std::uint64_t point, const KeyString& key) {
    const bool scan = key.size() == 2 && key[0] == '\0';
    if (key.empty() || key.size() > 2 || (key.size() == 2 && !scan) || key == std::string(1, '\0')) return;
    body_ += static_cast<char>(scan ? kTagScanKey : kTagKey);
    putVarint(body_, point - lastPoint_);
    lastPoint_ = point;
    // The last byte is the character itself or, after the NUL, the scan code; the tag already
    // tells which.
    body_ += key.back();
}

void Writer::checkpoint(std::uint64_t point, std::uint32_t screen, std::uint32_t random) {
    open(Event::Kind::checkpoint, point);
    putU32(body_, screen);
    putU32(body_, random);
}

void Writer::end(std::uint64_t point, Ending ending) {
    open(Event::Kind::end, point);
    body_ += static_cast<char>(ending);
}

void Writer::colours(std::uint64_t point, PlayerColours colours) {
    open(Event::Kind::colours, point);
    body_ += static_cast<char>(colours);
}

// Gives "" only when no event waits and the recording has got no further; otherwise even a block
// without events goes out, to say how far it went. `reached` may not lie before the last event.
// After point 10, a key 'a' at 12 and a block taken at 15 give the payload 02 02 61 06 03, with
// its length 05 before it and four bytes of check sum after. The next block's steps then count
// from 15.
std::string Writer::takeBlock(std::uint64_t reached) {
    if (body_.empty() && reached == lastPoint_) return {};
    open(Event::Kind::reached, reached);
    std::string block;
    putVarint(block, body_.size());
    block += body_;
    putU32(block, crc32(body_));
    body_.clear();
    return block;
}

// The replay is built aside and handed over only at the very end, so the caller gets a whole one
// or a reason, never the part before the damage.
ReadResult read(std::string_view bytes) {
    ReadResult result;
    auto fail = [&](std::string why) {
        result.replay.reset();
        result.error = std::move(why);
        return result;
    };
    if (bytes.empty()) return fail("is empty: it is not a replay");
    // Checked before any parsing: the bound on point numbers, and on times computed from them,
    // rests on this size.
    if (bytes.size() > kMaxFileBytes) {
        return fail("is not a replay: " + std::to_string(bytes.size()) + " bytes is more than any replay holds");
    }
    // Compares only as many bytes as there are, so a file that stops inside the magic is reported
    // as cut short below, not as something other than a replay.
    if (bytes.substr(0, kMagic.size()) != kMagic.substr(0, std::min(bytes.size(), kMagic.size()))) {
        return fail("is not a RATTLEDASH replay");
    }
    Cursor in(bytes, 0);
    const std::string cut = "is cut short in its header";
    if (!in.take(kMagic.size())) return fail(cut);
    Replay replay;
    const auto version = in.byte();
    if (!version) return fail(cut);
    if (*version == 0) return fail("has a bad header: format version 0 does not exist");
    if (*version > kFormatVersion) {
        return fail("is a replay of format version " + std::to_string(*version) + ", newer than this build reads (" +
                    std::to_string(kFormatVersion) + ")");
    }
    replay.header.formatVersion = *version;
    for (std::string* name : {&replay.header.gameVersion, &replay.header.hostName}) {
        const auto length = in.byte();
        if (!length) return fail(cut);
        if (*length > kMaxNameBytes) return fail("has a bad header: a name of " + std::to_string(*length) + " bytes");
        const auto text = in.take(*length);
        if (!text) return fail(cut);
        *name = std::string(*text);
    }
    const auto midnight = in.varint();
    // A version 1 header lacks these two bytes. The values set here stand in for them, and pass
    // the range check below.
    std::optional<std::uint8_t> computers = std::uint8_t{0};
    std::optional<std::uint8_t> level = std::uint8_t{2};
    if (*version >= 2) {
        computers = in.byte();
        level = in.byte();
        if (!computers || !level) return fail(cut);
    }
    // Taken before the check sum is read, as the sum covers only what comes before it.
    const std::size_t headerEnd = in.offset();
    const auto check = in.u32();
    if (!midnight || !check) return fail(cut);
    // Comes before the values are judged, so a flipped bit is reported as damage and not as an odd
    // start time or player count.
    if (*check != crc32(bytes.substr(0, headerEnd))) return fail("has a damaged header (its check sum differs)");
    if (*midnight >= static_cast<std::uint64_t>(kPitPerDay)) return fail("has a bad header: a start time past midnight");
    replay.header.midnightOffset = static_cast<Pit>(*midnight);
    if (*computers > 4 || *level < 1 || *level > 3) {
        return fail("has a bad header: " + std::to_string(*computers) + " computer players at level " + std::to_string(*level));
    }
    replay.header.computerPlayers = *computers;
    replay.header.computerLevel = *level;

    Reading reading;
    while (!in.done()) {
        const std::size_t start = in.offset();
        const auto length = in.varint();
        if (!length) return fail("is cut short " + at(start) + ", in a block's length");
        // Tested on the full 64 bits, before the cast to std::size_t, which could cut off a large
        // claim where that type is smaller.
        if (*length > kMaxBlockBytes) {
            return fail("is damaged " + at(start) + ": a block claims " + std::to_string(*length) +
                        " bytes, more than a block holds (" + std::to_string(kMaxBlockBytes) + ")");
        }
        const std::size_t payloadAt = in.offset();
        const auto payload = in.take(static_cast<std::size_t>(*length));
        const auto sum = in.u32();
        if (!payload || !sum) return fail("is cut short " + at(start) + ", in the middle of a block");
        if (*sum != crc32(*payload)) return fail("is damaged " + at(start) + ": a block fails its check sum");
        const std::string why = readBlock(*payload, payloadAt, replay, reading);
        if (!why.empty()) return fail(why);
    }
    // Every session has a checkpoint at its first screen, and the recording
    // has started only once that is out.
    if (!reading.checked) return fail("holds no checkpoint: it is not the recording of a session");
    result.replay = std::move(replay);
    return result;
}

}  // namespace rd::replay
