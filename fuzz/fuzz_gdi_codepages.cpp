// libFuzzer target: metafile text and face names as a hostile file gives
// them: 8-bit text decoded with every code page, re-encoded, UTF-16 face
// names turned into UTF-8 and matched to a font.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gdi/codepages.h"
#include "gdi/fonts.h"

namespace {

const int kCodePages[] = {874,  932,  936,  949,  950,  1250, 1251,  1252,           1253, 1254,
                          1255, 1256, 1257, 1258, 1361, 437,  10000, gdi::kCodePageSymbol};

}  // namespace

// The test suite's font set, found beside this file: results do not depend
// on the machine's fonts, and fontconfig's system rules (which leak a little
// on every start) stay out of the leak check.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string here = __FILE__;
  size_t slash = here.rfind('/');
  if (slash != std::string::npos) {
    std::string conf = here.substr(0, slash) + "/../tests/data/fonts.conf";
    setenv("FONTCONFIG_FILE", conf.c_str(), 0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int selected = kCodePages[data[0] % std::size(kCodePages)];
  const uint8_t* text = data + 1;
  size_t count = size - 1;

  std::u32string wide;
  std::u16string units;
  gdi::DecodeText(text, count, selected, wide);
  gdi::DecodeCharsetText(text, count, data[0], units);
  gdi::CodePageEncoder encoder(selected);
  uint8_t bytes[4];
  for (size_t i = 0; i < wide.size() && i < 256; ++i) encoder.Encode(wide[i], bytes);

  // The rest as a LOGFONTW face name (32 units at most).
  char16_t face[32] = {};
  size_t faceUnits = count / 2 < 32 ? count / 2 : 32;
  for (size_t i = 0; i < faceUnits; ++i) face[i] = static_cast<char16_t>(text[2 * i] | (text[2 * i + 1] << 8));
  gdi::FontRequest request;
  gdi::SetFaceNameUtf16(request, face, faceUnits);
  request.charset = data[0];
  request.weight = static_cast<int32_t>(count * 37 % 1200) - 100;
  request.italic = (data[0] & 1) != 0;
  request.pitchAndFamily = data[0] >> 1;
  gdi::FontMatch match;
  gdi::MatchFont(request, match);
  return 0;
}
