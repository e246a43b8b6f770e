// SPDX-License-Identifier: GPL-2.0-or-later
// The source of the precompiled GoogleTest header that the sanitizer
// build's test programs share (tests/CMakeLists.txt).
#include <gtest/gtest.h>
