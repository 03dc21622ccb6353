// The reset-everything fixture of the settings tests: puts the whole store
// back as it was when the library was loaded (the settings, the rows the
// reset leaves alone, UsedFontFlags, the image list, a held log file), and
// a table-driven runner that checks what a setter call stores and that it
// stores nothing else.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"

namespace zbrtest {

// The store exactly as it was loaded, captured before main runs.
const JobSettings& InitialSettings();

// Restores the settings to their load values, zeroes the extension-map rows,
// the font substitution rules, UsedFontFlags and the font handles, empties
// the image list and the job state the reset owns, closes a held log file
// and empties the last-error text.
void ResetEverything();

// One field of JobSettings, for field-by-field comparison.
enum class FieldKind { Int, Byte, Float, Text, Color, Font, Pointer };
struct FieldInfo {
  const char* name;
  size_t offset;
  size_t size;
  FieldKind kind;
};

// Every field of JobSettings in declaration order.
const std::vector<FieldInfo>& SettingsFields();
const FieldInfo& Field(const std::string& name);

// Texts compare up to their NUL, every other kind byte for byte.
bool FieldEquals(const FieldInfo& field, const JobSettings& a, const JobSettings& b);
std::string FormatField(const FieldInfo& field, const JobSettings& s);

// Everything a setter can write.
struct StoreSnapshot {
  JobSettings settings;
  ExtensionMapRow extensionRows[kExtensionMapRows];
  char fontRules[kFontSubstitutionRows][501];
  int usedFonts[kStandardFontCount + 1];
  int imageCount;
};
void TakeSnapshot(StoreSnapshot& out);

// "field: expected X, actual Y" for every difference (texts of the tables
// compared up to their NUL).
std::vector<std::string> Differences(const StoreSnapshot& expected, const StoreSnapshot& actual);

// One row of a setter table. Each row runs on a store put back by
// ResetEverything, then `prepare` (may be empty), then a snapshot, then
// `call`; the result must be `code` and the store must equal the snapshot
// changed by `expect` (empty: the call changes nothing).
struct SetterCase {
  SetterCase(std::string label_, std::function<int()> call_, int code_,
             std::function<void(StoreSnapshot&)> expect_ = nullptr, std::function<void()> prepare_ = nullptr)
      : label(std::move(label_)), call(std::move(call_)), code(code_), expect(std::move(expect_)),
        prepare(std::move(prepare_)) {}
  std::string label;
  std::function<int()> call;
  int code;
  std::function<void(StoreSnapshot&)> expect;
  std::function<void()> prepare;
};
void RunSetterCases(const std::vector<SetterCase>& cases);

// Row helpers: ZT_CALL wraps a setter call, ZT_SWITCH a switch (result 0),
// ZT_EXPECT the stores of a row with `S` naming the expected settings and
// `store` the whole expected snapshot, ZT_PREPARE the calls before the row.
// They capture by value, so rows built in loops keep their own values.
#define ZT_CALL(...) [=]() -> int { return (__VA_ARGS__); }
#define ZT_SWITCH(...) [=]() -> int { __VA_ARGS__; return 0; }
#define ZT_EXPECT(...)                                \
  [=](::zbrtest::StoreSnapshot & store) {             \
    JobSettings& S = store.settings;                  \
    (void)S;                                          \
    (void)store;                                      \
    __VA_ARGS__;                                      \
  }
#define ZT_PREPARE(...) [=]() { __VA_ARGS__; }

// Writes text into a fixed field (cut to fit), as an expectation.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  memset(field, 0, N);
  memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
}

// count copies of c; Text(n) is n characters of a varied pattern.
std::string Repeat(char c, size_t count);
std::string Text(size_t count);
// A path of exactly `length` characters that ends in `suffix`.
std::string PathOfLength(size_t length, const std::string& suffix = "");

// A test whose store is put back before and after it.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEverything(); }
  void TearDown() override { ResetEverything(); }
};

}  // namespace zbrtest
