// Members built to be awkward for a run that decodes several at once: damaged ones of every
// kind among good ones, a damaged Inflate stream that reads what the member before it left,
// encrypted ones, entries that share a record, and more members than one batch holds. The
// engine's and the console program's tests of --jobs run them alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/engine/extraction_zip_builder.h"

namespace awkward {

using ziptest::Member;

inline const std::string kPassword = "pw";  // of every encrypted member here

// Text that compresses (words from a seed) and bytes that do not.
std::string text(std::size_t n, unsigned seed);
std::string noise(std::size_t n, unsigned seed);

Member stored(const std::string& name, const std::string& data);
// Deflated by the tests' own fixed-code writer (tests/engine/fixed_deflate.h).
Member deflated(const std::string& name, const std::string& data);
// The damaged stream that reaches back before its first byte; what it decodes to depends on
// the member decoded before it. Recorded with CRC 0, which it never matches.
Member reaching(const std::string& name);
// The member's data encrypted with the traditional cipher under `password`.
Member encrypted(Member m, const std::string& password = kPassword);

// Damaged, unsupported, mis-sized and misplaced members among good ones, one of them large.
std::vector<Member> damaged_members();
// 150 members over three batches, stored and deflated, small and large, a few with a wrong CRC.
std::vector<Member> many_members();
// Three entries behind one record, one whose record lies inside another member's data.
std::vector<Member> overlapping_members();
// Plain members, then encrypted ones: a damaged one that reaches back, a good one.
std::vector<Member> encrypted_after_plain();
// Members each costlier to decode than the one before, so that a run taking the costliest
// first goes through them against file order; damaged ones among them (a wrong CRC, a cut
// stream, one that reaches back into the window the member before it left), a large one that
// costs little (stored noise) and, with `batches` above 1, as many batches of them, each with
// a large member the run skips.
std::vector<Member> costliest_last(int batches = 1);

}  // namespace awkward
