// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/colour_vision.h"

#include <algorithm>
#include <cmath>

namespace rd::vision {

namespace {

using Vector = std::array<double, 3>;
using Matrix = std::array<Vector, 3>;

// Machado, Oliveira and Fernandes (2009), severity 1.0, on linear RGB.
constexpr Matrix kProtanopia = {{{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}};
constexpr Matrix kDeuteranopia = {{{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}};
constexpr Matrix kTritanopia = {{{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}};

// Undoes the sRGB encoding, with a straight piece near black and a power curve above it: channel
// 10 (0.039) gives 0.0030, channel 128 (0.502) about 0.216.
double linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// Linear RGB (0..1) of an sRGB colour.
Vector linearOf(Rgb c) { return {linear(c.r / 255.0), linear(c.g / 255.0), linear(c.b / 255.0)}; }

// A simulated colour leaves the gamut a little: it is clipped, as a screen
// would show it.
Vector seenAs(Vector rgb, Vision vision) {
    // Normal vision has no matrix, so its colour passes through unchanged.
    const Matrix* m = vision == Vision::protanopia     ? &kProtanopia
                      : vision == Vision::deuteranopia ? &kDeuteranopia
                      : vision == Vision::tritanopia   ? &kTritanopia
                                                       : nullptr;
    if (m == nullptr) return rgb;
    Vector out{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Each matrix row sums to 1 within rounding, so greys stay grey. Pure green under
        // protanopia gives 1.053, 0.786, -0.048 and is clipped to 1, 0.786, 0.
        out[i] = std::clamp((*m)[i][0] * rgb[0] + (*m)[i][1] * rgb[1] + (*m)[i][2] * rgb[2], 0.0, 1.0);
    }
    return out;
}

// CIELAB of linear sRGB, D65.
Vector labOf(Vector rgb) {
    const double x = 0.4124564 * rgb[0] + 0.3575761 * rgb[1] + 0.1804375 * rgb[2];
    const double y = 0.2126729 * rgb[0] + 0.7151522 * rgb[1] + 0.0721750 * rgb[2];
    const double z = 0.0193339 * rgb[0] + 0.1191920 * rgb[1] + 0.9503041 * rgb[2];
    const auto f = [](double t) {
        constexpr double d = 6.0 / 29.0;
        // Both branches give 6/29 at the threshold, so there is no jump. Black takes the straight
        // one: 4/29, hence a lightness of 116 * 4/29 - 16 = 0.
        return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
    };
    // The divisors are the row sums above, so white gives 1 three times: lightness 100, both
    // colour axes 0.
    const double fx = f(x / 0.95047), fy = f(y / 1.0), fz = f(z / 1.08883);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

}  // namespace

std::string_view nameOf(Vision vision) {
    switch (vision) {
        case Vision::normal: return "normal";
        case Vision::protanopia: return "protanopia";
        case Vision::deuteranopia: return "deuteranopia";
        case Vision::tritanopia: return "tritanopia";
    }
    // Reached only by a value outside the four enumerators.
    return "";
}

double distance(Rgb a, Rgb b, Vision vision) {
    // The order matters: the matrices apply to linear light, so decoding comes before them and
    // CIELAB last.
    const Vector la = labOf(seenAs(linearOf(a), vision));
    const Vector lb = labOf(seenAs(linearOf(b), vision));
    return std::sqrt((la[0] - lb[0]) * (la[0] - lb[0]) + (la[1] - lb[1]) * (la[1] - lb[1]) + (la[2] - lb[2]) * (la[2] - lb[2]));
}

}  // namespace rd::vision
