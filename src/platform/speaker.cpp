// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/speaker.h"

#include <algorithm>
#include <cmath>

#include "platform/fatal.h"
#include "platform/host.h"

namespace rd {

void Speaker::emit(double freqHz, Pit start, Pit end) {
    if (end > start && sink_ != nullptr) sink_->schedule(ToneSegment{freqHz, start, end});
}

Pit Speaker::enqueue(const MmlNote& note) {
    while (!noteEnds_.empty() && noteEnds_.front() <= host_.now()) noteEnds_.pop_front();
    if (noteEnds_.size() >= kSpeakerQueueNotes) {
        host_.waitUntil(noteEnds_.front());
        noteEnds_.pop_front();
    }
    const Pit start = std::max(host_.now(), queueEnd_);
    const Pit split = start + unitsToPit(note.firstUnits);
    const Pit end = split + unitsToPit(note.secondUnits);
    emit(note.freqHz, start, split);
    emit(0.0, split, end);
    noteEnds_.push_back(end);
    queueEnd_ = end;
    return start;
}

void Speaker::play(std::string_view mml) {
    const std::vector<MmlNote> notes = parseMml(mml, state_);
    if (notes.empty()) return;
    Pit lastStart = 0;
    for (const MmlNote& note : notes) lastStart = enqueue(note);
    const MmlNote& last = notes.back();
    // The first part ends at lastStart + first; if it is longer than the
    // return margin, play returns that margin before its end; otherwise the
    // part in progress already has no more than the margin left.
    const Pit returnAt = last.firstUnits > kPlayReturnUnits
                             ? lastStart + unitsToPit(last.firstUnits - kPlayReturnUnits)
                             : lastStart;
    host_.waitUntil(returnAt);
}

void Speaker::sound(double freqHz, double ticks) {
    if (!(freqHz >= 37.0) || freqHz > 32767.0) fatalRange("sound", "frequency", std::llround(freqHz), "37..32767");
    if (!(ticks >= 0.0) || ticks > 65535.0) fatalRange("sound", "ticks", std::llround(ticks), "0..65535");
    const int units = static_cast<int>(std::lround(ticks * 32.0));
    enqueue(MmlNote{freqHz, units, 0});
}

void Speaker::waitUntilSilent() { host_.waitUntil(queueEnd_); }

}  // namespace rd
