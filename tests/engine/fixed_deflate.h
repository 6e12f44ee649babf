// A small Deflate writer for engine tests that run on every system (no Python under Wine): one
// block with the fixed codes, greedy matches at a few distances. Its streams are valid, not
// small; they give Inflate literals and matches of every length to decode.
#pragma once

#include <string>

namespace test_deflate {

// `data` as one final fixed-code block.
std::string fixed_deflate(const std::string& data);

// A damaged stream: one literal, then a match of 258 bytes from 32,768 back, which reaches
// before the member's first byte into what the window held from the member decoded before.
std::string reaching_back();

}  // namespace test_deflate
