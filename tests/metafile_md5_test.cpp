// The MD5 digest of the image cache: RFC 1321's test suite, the padding
// boundaries and input split over many updates.
#include "metafile/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Cuts are absolute offsets into the input, in ascending order and no larger than its size,
// because cut - at is unsigned and a smaller cut would wrap round. Cuts {1, 2, 3} on 1000 bytes
// give updates of 1, 1, 1 and 997 bytes.
std::string HexOf(const std::string& input, const std::vector<size_t>& cuts = {}) {
  Md5Context ctx;
  Md5Init(&ctx);
  size_t at = 0;
  for (size_t cut : cuts) {
    // Equal neighbouring cuts make an update of length zero: {0, 0, 1000} sends 0, 0 and 1000
    // bytes, then 0 more after the loop.
    Md5Update(&ctx, reinterpret_cast<const uint8_t*>(input.data()) + at, cut - at);
    at = cut;
  }
  Md5Update(&ctx, reinterpret_cast<const uint8_t*>(input.data()) + at, input.size() - at);
  char hex[kMd5HexSize];
  Md5HexDigest(&ctx, hex);
  // The return builds a std::string from the buffer, so the digest has to end in a NUL.
  return hex;
}

struct Vector {
  std::string input;
  const char* digest;
};

TEST(Md5, Rfc1321TestSuiteInUpperCase) {
  const Vector cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Vector& v : cases) EXPECT_EQ(HexOf(v.input), v.digest) << '"' << v.input << '"';
}

// Padding adds one marker byte and eight length bytes: 55 + 1 + 8 fills a 64-byte block exactly,
// while 56 needs a second one.
TEST(Md5, PaddingBoundaries) {
  // Runs of 'a' around the lengths where the padding takes one block or two.
  const std::pair<size_t, const char*> cases[] = {
      {55, "EF1772B6DFF9A122358552954AD0DF65"},  {56, "3B0C8AC703F828B04C6C197006D17218"},
      {57, "652B906D60AF96844EBD21B674F35E93"},  {63, "B06521F39153D618550606BE297466D5"},
      {64, "014842D480B571495A4A0363793F7367"},  {65, "C743A45E0D2E6A95CB859ADAE0248435"},
      {127, "020406E1D05CDC2AA287641F7AE2CC39"}, {128, "E510683B3F5FFE4093D021808BC6FF70"},
  };
  for (const auto& [length, digest] : cases) EXPECT_EQ(HexOf(std::string(length, 'a')), digest) << length;
}

TEST(Md5, SplitUpdatesGiveTheSameDigest) {
  std::string data;
  // The pattern repeats only after 256 bytes, so four blocks in a row differ and a lost or swapped
  // one changes the digest.
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>((i * 7 + 3) & 255));
  const char* whole = "10046F077F2082AC19676B8079F1CB1A";
  EXPECT_EQ(HexOf(data), whole);
  const std::vector<std::vector<size_t>> splits = {
      {1}, {55}, {56}, {63}, {64}, {65}, {1, 2, 3}, {63, 64, 127, 128, 129}, {10, 74, 138, 500, 999}, {0, 0, 1000}};
  for (const auto& cuts : splits) EXPECT_EQ(HexOf(data, cuts), whole) << "first cut " << cuts.front();
  // One byte at a time.
  std::vector<size_t> every;
  // Stops at 999; the last byte goes through the update after the loop.
  for (size_t i = 1; i < data.size(); ++i) every.push_back(i);
  EXPECT_EQ(HexOf(data, every), whole);
}

TEST(Md5, ContextStartsAgainAfterInit) {
  Md5Context ctx;
  Md5Init(&ctx);
  Md5Update(&ctx, reinterpret_cast<const uint8_t*>("junk"), 4);
  // The second Init has to drop both the four buffered bytes and their count, or the digest would
  // be that of "junkabc".
  Md5Init(&ctx);
  Md5Update(&ctx, reinterpret_cast<const uint8_t*>("abc"), 3);
  uint8_t digest[kMd5DigestSize];
  Md5Final(&ctx, digest);
  EXPECT_EQ(digest[0], 0x90);
  EXPECT_EQ(digest[15], 0x72);
}

}  // namespace
