// libFuzzer target: the converter's text records. The first byte picks the
// record type (EXTTEXTOUTA, EXTTEXTOUTW, SMALLTEXTOUT), the face and the
// font's character set; the second the escapement, the alignment and the text
// settings. A valid font is created and selected, then the rest of the input
// is the text record's body, written twice into an EMF that RenderEMF draws
// onto a fresh page; the document is saved to memory.
#include <hpdf.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "fuzz/fuzz_emf_page.h"

namespace {

using zbrfuzz::Put32;
using zbrfuzz::Record;

constexpr uint32_t kTypes[] = {83, 84, 108, 84};
constexpr uint8_t kCharsets[] = {0, 238, 204, 161, 177, 178, 134, 128, 129, 136, 222, 186, 2, 1, 162, 255};
constexpr int32_t kEscapements[] = {0, 900, 1800, 2700, 450, 1, 3599, 0};

// Faces besides the usual one: a name that only starts like a libHaru CJK
// font, one that is none of libHaru's spellings, a symbol face.
const char16_t* const kOtherFaces[] = {u"SimSun-ExtB", u"MS Gothic", u"Wingdings"};

// EXTCREATEFONTINDIRECTW of object 1: Arial (or SimSun for the CJK sets),
// or one of the other faces.
std::vector<uint8_t> FontBody(uint8_t charset, int32_t escapement, int faceChoice) {
  std::vector<uint8_t> b;
  Put32(b, 1);
  for (int32_t v : {-24, 0, escapement, escapement, 400}) Put32(b, static_cast<uint32_t>(v));
  for (uint8_t v : {uint8_t{0}, uint8_t{1}, uint8_t{0}, charset, uint8_t{0}, uint8_t{0}, uint8_t{0}, uint8_t{0}})
    b.push_back(v);
  const std::u16string face = faceChoice > 0 ? kOtherFaces[faceChoice - 1]
                              : charset == 134 ? u"SimSun" : charset == 128 ? u"MS-Mincho" : u"Arial";
  for (size_t i = 0; i < 32; ++i) {
    const char16_t c = i < face.size() ? face[i] : 0;
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const bool setUp = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(Settings.tempPath, sizeof Settings.tempPath, "%s", tmp != nullptr && *tmp ? tmp : "/tmp");
    return true;
  }();
  (void)setUp;
  const uint32_t type = kTypes[data[0] & 0x03];
  const uint8_t charset = kCharsets[(data[0] >> 4) & 0x0F];
  const int32_t escapement = kEscapements[data[1] & 0x07];
  const uint32_t align = (data[1] & 0x08 ? 6u : 0u) | (data[1] & 0x10 ? 24u : 0u);
  Settings.metaTextFitBoundingRect = (data[1] & 0x20) != 0;
  Settings.metaTextCharacterSpacing = (data[1] & 0x40) != 0;
  Settings.arabicStandardForms = (data[1] & 0x80) == 0;

  std::vector<uint8_t> emf;
  zbrfuzz::EmfHeader(emf, 599, 199, 15875, 5291);
  const std::vector<uint8_t> font = FontBody(charset, escapement, (data[0] >> 2) & 0x03);
  Record(emf, 82, font.data(), font.size());
  const uint32_t select = 1, textAlign = align;
  Record(emf, 37, reinterpret_cast<const uint8_t*>(&select), 4);
  Record(emf, 22, reinterpret_cast<const uint8_t*>(&textAlign), 4);
  Record(emf, type, data + 2, size - 2);
  Record(emf, type, data + 2, size - 2);
  zbrfuzz::RenderOnFreshPage(emf, "fuzz-text");
  return 0;
}
