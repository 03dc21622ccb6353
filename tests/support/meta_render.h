// Runs the native metafile converter on a hand-made EMF, the way the job
// does: a fresh libHaru document and page, RenderEMF, the document saved,
// and what a user's tools then see (qpdf --check, the page's content
// stream split into operators, the log lines of the call).
#pragma once

#include <hpdf.h>

#include <functional>
#include <string>
#include <vector>

#include "support/metafile_writer.h"
#include "support/test_util.h"

namespace zbrmeta {

// The box page composition hands the converter: page points, y up.
struct PageBox {
  float left = 0, bottom = 0, width = 0, height = 0;
};

// The box that puts the header's frame with its top-left corner at
// (xOffset, yOffset) points from the page's top-left corner, one reference
// pixel taking 72 / pageDpi points: logical units of MM_TEXT then land at
// offset + unit * 72 / pageDpi.
PageBox FrameBox(const std::string& emfBytes, float pageHeight, float xOffset, float yOffset, unsigned int pageDpi);

struct RenderOptions {
  float pageWidth = 600;
  float pageHeight = 800;
  // Without a box, FrameBox of these offsets.
  float xOffset = 0;
  float yOffset = 0;
  bool hasBox = false;
  PageBox box;
  int metafileDpi = 96;
  unsigned int pageDpi = 72;  // the job's CurrentDpi
  bool centre = false;        // centerMetaImageOnPage
  bool fromWmf = false;
  // Page content written before and after the drawing (the job's stamp and
  // Bates text come after it).
  std::function<void(HPDF_Doc, HPDF_Page)> before;
  std::function<void(HPDF_Doc, HPDF_Page)> after;
};

// One operator of a content stream with its numeric operands.
struct Op {
  std::string name;
  std::vector<double> args;
};

struct RenderResult {
  int result = -1;
  HPDF_STATUS pdfError = 0;   // libHaru's error after the drawing (0: none)
  bool saved = false;
  std::string pdf;            // the saved file
  bool checkClean = false;    // qpdf --check
  std::string checkOutput;
  std::string content;        // the page's content stream
  std::vector<Op> ops;
  std::vector<std::string> log;  // log messages of the call

  int Count(const std::string& op) const;
  // The operators of one name, in order.
  std::vector<Op> Named(const std::string& op) const;
  // Operators in order, joined by blanks ("q J RG ...": names only).
  std::string Names() const;
  // The same without the drawing pass's own opening (q J RG rg w) and
  // closing Q: what the records wrote.
  std::string DrawingOps() const;
  // How often the log holds this message.
  int LogCount(const std::string& message) const;
  // The page's q/Q never go below the start and end where they started.
  bool Balanced() const;
};

inline constexpr char kUnsupportedWarning[] =
    "Warning: Meta file contains one or more meta record types that cannot be correctly converted into PDF - the "
    "final PDF may not be an exact representation of the meta file";

// The line after the warning that names a record type that took it (once
// per type and pass).
inline constexpr char kTypeNamePrefix[] = "  Meta record type ";
inline bool IsWarningLine(const std::string& line) {
  return line == kUnsupportedWarning || line.rfind(kTypeNamePrefix, 0) == 0;
}

// Converted (result 1), no libHaru error, saved, qpdf --check clean, q/Q
// balanced, and at most the one-time warning in the log.
void ExpectConverted(const RenderResult& r);

// A scratch folder for the files of one test.
class MetaRenderer {
 public:
  MetaRenderer();
  ~MetaRenderer();
  RenderResult Render(const zbrtest::EmfWriter& emf, const RenderOptions& options = {});
  // The same from bytes as they are (hostile files).
  RenderResult RenderBytes(const std::string& emfBytes, const RenderOptions& options = {});
  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  zbrtest::ScratchDir dir_{"meta"};
  int count_ = 0;
};

// Operators of a content stream.
std::vector<Op> ParseOps(const std::string& content);

}  // namespace zbrmeta
