/*
 * Turns EMF bytes into a one-page PDF and gathers what a test judges. A render writes the metafile
 * to the scratch folder, points the log at a file beside it, draws through RenderEMF and saves;
 * the saved PDF is then checked and its content stream parsed into operators, which the
 * RenderResult queries count and join. The converter and Settings are shared by the whole process,
 * so both are set before the drawing and put back after it.
 */
#include "support/meta_render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "core/settings.h"
#include "metafile/converter.h"
#include "support/log_capture.h"
#include "support/pdf_probe.h"
#include "zembra.h"

namespace zbrmeta {

int RenderResult::Count(const std::string& op) const {
  int n = 0;
  for (const Op& o : ops) n += o.name == op;
  return n;
}

std::vector<Op> RenderResult::Named(const std::string& op) const {
  std::vector<Op> out;
  for (const Op& o : ops)
    if (o.name == op) out.push_back(o);
  return out;
}

// Skips the five opening operators and the last one, so q J RG rg w m l S Q gives "m l S". Writing
// the bound as i + 1 keeps an empty list from wrapping the unsigned size.
std::string RenderResult::DrawingOps() const {
  constexpr size_t kOpening = 5;
  std::string out;
  for (size_t i = kOpening; i + 1 < ops.size(); ++i) out += (out.empty() ? "" : " ") + ops[i].name;
  return out;
}

std::string RenderResult::Names() const {
  std::string out;
  for (const Op& o : ops) out += (out.empty() ? "" : " ") + o.name;
  return out;
}

int RenderResult::LogCount(const std::string& message) const {
  int n = 0;
  for (const std::string& m : log) n += m == message;
  return n;
}

bool RenderResult::Balanced() const {
  int depth = 0;
  for (const Op& o : ops) {
    if (o.name == "q") ++depth;
    // Failing at once catches a Q ahead of its q, which a final depth of zero would hide.
    if (o.name == "Q" && --depth < 0) return false;
  }
  return depth == 0;
}

void ExpectConverted(const RenderResult& r) {
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.pdfError, 0u);
  EXPECT_TRUE(r.saved);
  EXPECT_TRUE(r.checkClean) << r.checkOutput;
  EXPECT_TRUE(r.Balanced()) << r.content;
  EXPECT_LE(r.LogCount(kUnsupportedWarning), 1);
}

std::vector<Op> ParseOps(const std::string& content) {
  std::vector<Op> ops;
  std::istringstream in(content);
  std::vector<double> args;
  std::string token;
  while (in >> token) {
    char* end = nullptr;
    double number = std::strtod(token.c_str(), &end);
    if (end != token.c_str() && *end == '\0') {
      args.push_back(number);
      continue;
    }
    if (token[0] == '/' || token[0] == '[' || token[0] == ']' || token[0] == '(') {
      // Names, dash arrays and strings are operands: keep numbers inside arrays.
      std::string inner = token;
      while (!inner.empty() && (inner[0] == '[')) inner.erase(0, 1);
      while (!inner.empty() && inner.back() == ']') inner.pop_back();
      double v = std::strtod(inner.c_str(), &end);
      if (!inner.empty() && end != inner.c_str() && *end == '\0') args.push_back(v);
      continue;
    }
    // Operands come before their operator, so what has gathered belongs to this one: [3] 0 d gives
    // d with 3 and 0.
    ops.push_back(Op{token, args});
    args.clear();
  }
  return ops;
}

PageBox FrameBox(const std::string& emfBytes, float pageHeight, float xOffset, float yOffset, unsigned int pageDpi) {
  auto i32 = [&emfBytes](size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(emfBytes.at(at + static_cast<size_t>(k)));
    return static_cast<int32_t>(v);
  };
  PageBox box;
  // The last field read ends at byte 88; a shorter header gives an all-zero box.
  if (emfBytes.size() < 88) return box;
  double pxX = i32(72), pxY = i32(76), mmX = i32(80), mmY = i32(84);
  // One size that is not positive replaces all four, which keeps the divisions below from meeting
  // zero.
  if (!(pxX > 0 && pxY > 0 && mmX > 0 && mmY > 0)) pxX = 1920, pxY = 1080, mmX = 508, mmY = 286;
  // Points per reference pixel. The frame is in hundredths of a millimetre, so an edge at 2540
  // with 1920 pixels over 508 mm is pixel 96, or 72 points at a pageDpi of 96.
  const double k = 72.0 / (pageDpi ? pageDpi : 72);
  // Frame corners in reference pixels.
  const double left = i32(24) * pxX / (100 * mmX), top = i32(28) * pxY / (100 * mmY);
  const double right = i32(32) * pxX / (100 * mmX), bottom = i32(36) * pxY / (100 * mmY);
  box.left = static_cast<float>(xOffset + left * k);
  box.width = static_cast<float>((right - left) * k);
  box.height = static_cast<float>((bottom - top) * k);
  // Page y runs up: a frame 72 points high at the top of an 800-point page gets bottom 728.
  box.bottom = static_cast<float>(pageHeight - yOffset - top * k - (bottom - top) * k);
  return box;
}

MetaRenderer::MetaRenderer() { ResetMetaConverter(); }
MetaRenderer::~MetaRenderer() { ResetMetaConverter(); }

RenderResult MetaRenderer::Render(const zbrtest::EmfWriter& emf, const RenderOptions& options) {
  return RenderBytes(emf.Build(), options);
}

RenderResult MetaRenderer::RenderBytes(const std::string& emfBytes, const RenderOptions& options) {
  RenderResult out;
  std::string stem = File("r" + std::to_string(count_++));
  std::string emfPath = stem + ".emf";
  std::string logPath = stem + ".log";
  out.pdf = stem + ".pdf";
  zbrtest::WriteFile(emfPath, emfBytes);
  zbrlog::StartLogInto(logPath, 0);
  Settings.centerMetaImageOnPage = options.centre ? 1 : 0;

  HPDF_Doc doc = HPDF_New(nullptr, nullptr);
  HPDF_Page page = HPDF_AddPage(doc);
  HPDF_Page_SetWidth(page, options.pageWidth);
  HPDF_Page_SetHeight(page, options.pageHeight);
  if (options.before) options.before(doc, page);
  // The reset goes before the setters, so it cannot undo the dpi and WMF flag this drawing needs.
  ResetMetaConverter();
  SetMetaPageDpi(options.pageDpi, options.pageDpi);
  SetMetaFromWmf(options.fromWmf ? 1 : 0);
  const PageBox box = options.hasBox ? options.box
                                     : FrameBox(emfBytes, options.pageHeight, options.xOffset, options.yOffset,
                                                options.pageDpi);
  out.result = RenderEMF(emfPath.c_str(), doc, page, box.left, box.bottom, box.width, box.height,
                         options.metafileDpi);
  // Read before the after hook and the save, whose own errors would otherwise mix in.
  out.pdfError = HPDF_GetError(doc);
  if (options.after) options.after(doc, page);
  out.saved = HPDF_SaveToFile(doc, out.pdf.c_str()) == HPDF_OK;
  ResetMetaConverter();
  HPDF_Free(doc);
  SetMetaFromWmf(0);
  Settings.centerMetaImageOnPage = 0;
  ZBR_Log("", 0);

  out.log = zbrpdf::LogMessages(zbrtest::ReadFile(logPath));
  // The log is already read, so a failed save still reports its messages; checkClean stays false
  // and ops empty.
  if (!out.saved) return out;
  zbrpdf::CheckResult check = zbrpdf::QpdfCheck(out.pdf);
  out.checkClean = check.clean;
  out.checkOutput = check.output;
  zbrpdf::PdfJson json = zbrpdf::InspectPdf(out.pdf);
  out.content = zbrpdf::ReadPageDrawing(out.pdf, json, 0).content;
  out.ops = ParseOps(out.content);
  return out;
}

}  // namespace zbrmeta
