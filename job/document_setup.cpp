#include "job/document_setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/image_list.h"
#include "core/log.h"
#include "core/settings.h"
#include "job/document_state.h"
#include "job/error_handler.h"
#include "job/job_state.h"
#include "job/pdfa_step.h"
#include "pdfext/pdfext.h"

namespace {

void SetEncryptionMode(HPDF_Doc doc) {
  // 128-bit encryption takes a 16-byte key; revision 2 stays at 40 bits.
  if (Settings.encrypt128) {
    HPDF_SetEncryptionMode(doc, HPDF_ENCRYPT_R3, 16);
  } else {
    HPDF_SetEncryptionMode(doc, HPDF_ENCRYPT_R2, 5);
  }
  CheckPdf();
}

void LoadStandardFonts(HPDF_Doc doc) {
  Document.OcrFont = nullptr;
  if (Settings.includeOcrText) {
    Document.OcrFont = HPDF_GetFont(doc, "Times-Bold", "WinAnsiEncoding");
    CheckPdf();
  }
  if (Settings.batesFormat[0] != '\0') {
    UsedFontFlags[Settings.batesFont1.fontId] = 1;
    UsedFontFlags[Settings.batesFont2.fontId] = 1;
  }
  if (Settings.failPageText[0] != '\0') UsedFontFlags[Settings.failPageFont.fontId] = 1;
  for (int id = 1; id <= kStandardFontCount; ++id) {
    StandardFontEntry& row = StandardFontTable[id - 1];
    if (!UsedFontFlags[id]) continue;
    row.font = HPDF_GetFont(doc, row.name, "WinAnsiEncoding");
    CheckPdf();
  }
}

void SetOutlineRootAndPageMode(HPDF_Doc doc) {
  bool outlineRoot = Settings.outlineEnabled || ImageList.hasBookmarks;
  if (outlineRoot) {
    Document.OutlineRootItem = CreateOutlineItem(doc, nullptr, "OutlineRoot");
    CheckPdf();
    if (Settings.outlineTitle[0] != '\0') SetDictTextEntry(doc, Document.OutlineRootItem, "Title", Settings.outlineTitle);
    HPDF_Outline_SetOpened(Document.OutlineRootItem, HPDF_TRUE);
    HPDF_SetPageMode(doc, HPDF_PAGE_MODE_USE_OUTLINE);
    CheckPdf();
  }
  if (Settings.slideTransition != 0) {
    HPDF_SetPageMode(doc, HPDF_PAGE_MODE_FULL_SCREEN);
    if (!outlineRoot && Settings.pageMode != 0 && Settings.pageMode != 3)
      HPDF_SetPageMode(doc, static_cast<HPDF_PageMode>(Settings.pageMode));
  } else if (Settings.pageMode != 0) {
    HPDF_SetPageMode(doc, static_cast<HPDF_PageMode>(Settings.pageMode));
  }
  CheckPdf();
}

}  // namespace

const char* FallbackOwnerPassword() {
  static bool read = false;
  if (!read) {
    read = true;
    const char* configured = getenv("ZBR_FALLBACK_OWNER_PASSWORD");
    if (configured && *configured && strlen(configured) <= 32)
      snprintf(Settings.fallbackOwnerPassword, sizeof Settings.fallbackOwnerPassword, "%s", configured);
  }
  return Settings.fallbackOwnerPassword;
}

void ApplySecurity(HPDF_Doc doc) {
  bool user = Settings.userPassword[0] != '\0';
  bool owner = Settings.ownerPassword[0] != '\0';
  if (!user && !owner && !Settings.encryptAlways) return;
  if (Settings.pdfaEnabled) {
    // PDF/A forbids encryption; the archive copy must stay readable.
    LogLine("Warning: PDF/A documents are not encrypted - password and permission settings ignored");
    return;
  }
  const char* ownerPassword = owner ? Settings.ownerPassword : FallbackOwnerPassword();
  HPDF_SetPassword(doc, ownerPassword, user ? Settings.userPassword : "");
  CheckPdf();
  if (user || owner) {
    HPDF_SetPermission(doc, static_cast<HPDF_UINT>(Settings.permissions));
    CheckPdf();
  }
  SetEncryptionMode(doc);
}

HPDF_Date DocumentDate(const LocalTimeParts& local, const LocalTimeParts& utc) {
  long long localSeconds, utcSeconds;
  ClockSeconds(&localSeconds, local);
  ClockSeconds(&utcSeconds, utc);
  long long offset = localSeconds - utcSeconds;
  HPDF_Date date{};
  date.year = local.year;
  date.month = local.month;
  date.day = local.day;
  date.hour = local.hour;
  date.minutes = local.minute;
  date.seconds = local.second;
  date.ind = offset >= 0 ? '+' : '-';
  long long minutes = (offset >= 0 ? offset : -offset) / 60;
  date.off_hour = static_cast<HPDF_INT>(minutes / 60);
  date.off_minutes = static_cast<HPDF_INT>(minutes % 60);
  return date;
}

void SetUpDocument(HPDF_Doc doc, const LocalTimeParts& local, const LocalTimeParts& utc) {
  LoadStandardFonts(doc);

  HPDF_Date date = DocumentDate(local, utc);
  if (Settings.writeCreationDate || Settings.pdfaEnabled) HPDF_SetInfoDateAttr(doc, HPDF_INFO_CREATION_DATE, date);
  if (Settings.writeModDate || Settings.pdfaEnabled) HPDF_SetInfoDateAttr(doc, HPDF_INFO_MOD_DATE, date);
  CheckPdf();

  if (Settings.viewerPreferences != 0) HPDF_SetViewerPreference(doc, static_cast<HPDF_UINT>(Settings.viewerPreferences));
  if (Settings.pageMode != 0) HPDF_SetPageMode(doc, static_cast<HPDF_PageMode>(Settings.pageMode));
  if (Settings.pageLayout != 0) HPDF_SetPageLayout(doc, static_cast<HPDF_PageLayout>(Settings.pageLayout));
  CheckPdf();

  SetInfoText(doc, HPDF_INFO_PRODUCER, Settings.producer);
  if (Settings.creator[0]) SetInfoText(doc, HPDF_INFO_CREATOR, Settings.creator);
  if (Settings.author[0]) SetInfoText(doc, HPDF_INFO_AUTHOR, Settings.author);
  if (Settings.title[0]) SetInfoText(doc, HPDF_INFO_TITLE, Settings.title);
  if (Settings.subject[0]) SetInfoText(doc, HPDF_INFO_SUBJECT, Settings.subject);
  if (Settings.keywords[0]) SetInfoText(doc, HPDF_INFO_KEYWORDS, Settings.keywords);
  CheckPdf();

  if (Settings.pdfaEnabled) MakeDocumentPdfa(doc, Settings.pdfaConformance, date);

  SetOutlineRootAndPageMode(doc);
}
