// Document information, PDF version, PDF/A and security settings.
#include <cstring>

#include "api/setter_shapes.h"
#include "core/trace.h"
#include "include/zembra.h"
#include "platform/ascii.h"

namespace {

// Turns the document-level calls of the public interface into values in the shared Settings.
// Numbers, version names and level names are checked before they are assigned, so a refused one
// leaves the earlier value in force, while a text that is too long is cut, kept and reported with
// 1. The exported functions below add the trace and the exception guard around the helpers. Order
// matters for permissions: ZBR_SetPermissions replaces the whole value and the switches add one
// bit each, so a switch has to come after it to count.
int SetPermissionFlags(int flags) {
  if (!InRangeUnsigned(flags, 0, 15)) return 1;
  // Built from zero, so bits from an earlier call or switch are dropped: flags 5 gives 32 + 16 =
  // 48, and flags 0 clears them all.
  int permissions = 0;
  if (flags & 1) permissions += 32;
  if (flags & 2) permissions += 8;
  if (flags & 4) permissions += 16;
  if (flags & 8) permissions += 4;
  Settings.permissions = permissions;
  return 0;
}

int SetEncryptionLevel(int bits, int always) {
  if (bits != 40 && bits != 128) return 1;
  Settings.encrypt128 = bits == 128 ? 1 : 0;
  // A value other than 1 means off here; it is not refused.
  Settings.encryptAlways = always == 1 ? 1 : 0;
  return 0;
}

// Skips everything before the first digit, so "PDF-1.4" is stored as index 2. The rest must match
// exactly: "1.4 " with a trailing blank, or a text without digits, gives 1.
int SetPdfVersion(const char* text) {
  if (text == nullptr) return 1;
  while (*text && (*text < '0' || *text > '9')) ++text;
  static const char* const kVersions[] = {"1.2", "1.3", "1.4", "1.5", "1.6"};
  for (int i = 0; i < 5; ++i) {
    if (strcmp(text, kVersions[i]) == 0) {
      Settings.pdfVersion = i;
      return 0;
    }
  }
  return 1;
}

// The password goes to the trace as a PasswordArg, not as plain text.
int SetPassword(const char* name, const char* password, char* field) {
  TraceCall(TraceStart::Call, name, PasswordArg{password});
  return LogResult(StoreTextCut(password, field, 32));
}

}  // namespace

ZBR_SETTER(ZBR_SetProducer, Call, (const char* text), (text), StoreTextCut(text, Settings.producer, 256))
ZBR_SETTER(ZBR_SetCreator, Call, (const char* text), (text), StoreTextCut(text, Settings.creator, 256))
ZBR_SETTER(ZBR_SetAuthor, Call, (const char* text), (text), StoreTextCut(text, Settings.author, 256))
ZBR_SETTER(ZBR_SetTitle, Call, (const char* text), (text), StoreTextCut(text, Settings.title, 256))
ZBR_SETTER(ZBR_SetSubject, Call, (const char* text), (text), StoreTextCut(text, Settings.subject, 256))
ZBR_SETTER(ZBR_SetKeywords, Call, (const char* text), (text), StoreTextCut(text, Settings.keywords, 256))

ZBR_SWITCH(ZBR_SetCreationDate, Settings.writeCreationDate = 1)
ZBR_SWITCH(ZBR_SetModificationDate, Settings.writeModDate = 1)

ZBR_SETTER(ZBR_SetPermissions, Line, (int flags), (flags), SetPermissionFlags(flags))
ZBR_SWITCH(ZBR_SetPermissionEdit, Settings.permissions |= 32)
ZBR_SWITCH(ZBR_SetPermissionEditExtra, Settings.permissions |= 8)
ZBR_SWITCH(ZBR_SetPermissionCopy, Settings.permissions |= 16)
ZBR_SWITCH(ZBR_SetPermissionPrint, Settings.permissions |= 4)

extern "C" ZBR_API int ZBR_SetOwnerPassword(const char* password) {
  return GuardedExport(1, [&] { return SetPassword("ZBR_SetOwnerPassword", password, Settings.ownerPassword); });
}
extern "C" ZBR_API int ZBR_SetUserPassword(const char* password) {
  return GuardedExport(1, [&] { return SetPassword("ZBR_SetUserPassword", password, Settings.userPassword); });
}

ZBR_SETTER(ZBR_EncryptionLevel, Call, (int bits, int always), (bits, always), SetEncryptionLevel(bits, always))
ZBR_SETTER(ZBR_Version, Call, (const char* version), (version), SetPdfVersion(version))

static int SetPdfaLevel(const char* level) {
  TraceCall(TraceStart::Call, "ZBR_PDFALevel", level);
  int conformance;
  if (level != nullptr && AsciiEqualNoCase(level, "1A")) {
    conformance = 0;
  } else if (level != nullptr && AsciiEqualNoCase(level, "1B")) {
    conformance = 1;
  } else {
    return LogResult(1);
  }
  Settings.pdfaEnabled = 1;
  Settings.pdfaConformance = conformance;
  // The result is traced ahead of the notes, and the notes must come before the assignments below,
  // because they report which settings were still off.
  LogResult(0);
  if (Settings.traceCalls) {
    if (!Settings.embedFonts) LogLine(" Note: fonts (if any are used) will be embedded");
    if (!Settings.writeCreationDate) LogLine(" Note: Creation date will be set");
    if (!Settings.writeModDate) LogLine(" Note: Modification date will be set");
  }
  Settings.embedFonts = 1;
  Settings.writeCreationDate = 1;
  Settings.writeModDate = 1;
  return 0;
}

extern "C" ZBR_API int ZBR_PDFALevel(const char* level) {
  return GuardedExport(1, [&] { return SetPdfaLevel(level); });
}
