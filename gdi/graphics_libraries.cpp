/*
 * Defines cairo, fontconfig and FreeType functions under their own names and passes each call on
 * to an address looked up at run time. One macro list is expanded three times, into an enum of
 * indices, a table of names for dlsym and the forwarding functions themselves, so the three stay
 * in step. A forwarded call asks Address for its pointer, and Address asks Load, which opens the
 * libraries and resolves the whole list on first use and hands back the same result from then on.
 * GraphicsLibrariesLoaded and GraphicsLibrariesError read that result too. Callers ask the first
 * of them before any drawing or font call, because a forwarder cannot report a failed load and
 * ends the process instead.
 */
#include "gdi/graphics_libraries.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_ADVANCES_H
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// The libraries by the names the build linked against (their sonames).
#ifndef ZBR_FREETYPE_SONAME
#error "ZBR_FREETYPE_SONAME must name FreeType's shared library"
#endif
#ifndef ZBR_FONTCONFIG_SONAME
#error "ZBR_FONTCONFIG_SONAME must name fontconfig's shared library"
#endif
#ifndef ZBR_CAIRO_SONAME
#error "ZBR_CAIRO_SONAME must name cairo's shared library"
#endif

namespace {

// The values index kSonames here and the handles in Load, so the order must match kSonames, and
// kLibraryCount has to stay last to remain the count.
enum Library { kFreeType, kFontconfig, kCairo, kLibraryCount };

// Matched to Library by position alone. An entry left out would be a null pointer, which dlopen
// takes as a request for the main program and not as an error.
const char* const kSonames[kLibraryCount] = {ZBR_FREETYPE_SONAME, ZBR_FONTCONFIG_SONAME, ZBR_CAIRO_SONAME};

// Every function the library calls: its library, result, name, parameters
// and the arguments passed on. A function not listed here does not link
// (the library is built with --no-undefined), so a new call needs a line.
#define ZBR_GRAPHICS_FUNCTIONS(X) \
  X(kFreeType, void, FT_Add_Default_Modules, (FT_Library a0), (a0)) \
  X(kFreeType, FT_Error, FT_Done_Face, (FT_Face a0), (a0)) \
  X(kFreeType, FT_Error, FT_Done_Library, (FT_Library a0), (a0)) \
  X(kFreeType, FT_Error, FT_Get_Advance, (FT_Face a0, FT_UInt a1, FT_Int32 a2, FT_Fixed* a3), (a0, a1, a2, a3)) \
  X(kFreeType, FT_Error, FT_Get_Advances, (FT_Face a0, FT_UInt a1, FT_UInt a2, FT_Int32 a3, FT_Fixed* a4), (a0, a1, a2, a3, a4)) \
  X(kFreeType, FT_UInt, FT_Get_Char_Index, (FT_Face a0, FT_ULong a1), (a0, a1)) \
  X(kFreeType, void*, FT_Get_Sfnt_Table, (FT_Face a0, FT_Sfnt_Tag a1), (a0, a1)) \
  X(kFreeType, FT_Error, FT_Load_Glyph, (FT_Face a0, FT_UInt a1, FT_Int32 a2), (a0, a1, a2)) \
  X(kFreeType, FT_Error, FT_Load_Sfnt_Table, (FT_Face a0, FT_ULong a1, FT_Long a2, FT_Byte* a3, FT_ULong* a4), (a0, a1, a2, a3, a4)) \
  X(kFreeType, FT_Error, FT_New_Face, (FT_Library a0, const char* a1, FT_Long a2, FT_Face* a3), (a0, a1, a2, a3)) \
  X(kFreeType, FT_Error, FT_New_Library, (FT_Memory a0, FT_Library* a1), (a0, a1)) \
  X(kFreeType, FT_Error, FT_Outline_Decompose, (FT_Outline* a0, const FT_Outline_Funcs* a1, void* a2), (a0, a1, a2)) \
  X(kFreeType, FT_Error, FT_Reference_Face, (FT_Face a0), (a0)) \
  X(kFreeType, FT_Error, FT_Reference_Library, (FT_Library a0), (a0)) \
  X(kFreeType, FT_Error, FT_Set_Charmap, (FT_Face a0, FT_CharMap a1), (a0, a1)) \
  X(kFreeType, void, FT_Set_Default_Properties, (FT_Library a0), (a0)) \
  X(kFontconfig, FcBool, FcCharSetAddChar, (FcCharSet* a0, FcChar32 a1), (a0, a1)) \
  X(kFontconfig, FcCharSet*, FcCharSetCreate, (), ()) \
  X(kFontconfig, void, FcCharSetDestroy, (FcCharSet* a0), (a0)) \
  X(kFontconfig, FcBool, FcConfigSubstitute, (FcConfig* a0, FcPattern* a1, FcMatchKind a2), (a0, a1, a2)) \
  X(kFontconfig, void, FcDefaultSubstitute, (FcPattern* a0), (a0)) \
  X(kFontconfig, FcFontSet*, FcFontList, (FcConfig* a0, FcPattern* a1, FcObjectSet* a2), (a0, a1, a2)) \
  X(kFontconfig, FcPattern*, FcFontMatch, (FcConfig* a0, FcPattern* a1, FcResult* a2), (a0, a1, a2)) \
  X(kFontconfig, void, FcFontSetDestroy, (FcFontSet* a0), (a0)) \
  X(kFontconfig, FcBool, FcInit, (), ()) \
  X(kFontconfig, void, FcObjectSetDestroy, (FcObjectSet* a0), (a0)) \
  X(kFontconfig, FcBool, FcPatternAddBool, (FcPattern* a0, const char* a1, FcBool a2), (a0, a1, a2)) \
  X(kFontconfig, FcBool, FcPatternAddCharSet, (FcPattern* a0, const char* a1, const FcCharSet* a2), (a0, a1, a2)) \
  X(kFontconfig, FcBool, FcPatternAddInteger, (FcPattern* a0, const char* a1, int a2), (a0, a1, a2)) \
  X(kFontconfig, FcBool, FcPatternAddString, (FcPattern* a0, const char* a1, const FcChar8* a2), (a0, a1, a2)) \
  X(kFontconfig, FcPattern*, FcPatternCreate, (), ()) \
  X(kFontconfig, void, FcPatternDestroy, (FcPattern* a0), (a0)) \
  X(kFontconfig, FcResult, FcPatternGetDouble, (const FcPattern* a0, const char* a1, int a2, double* a3), (a0, a1, a2, a3)) \
  X(kFontconfig, FcResult, FcPatternGetInteger, (const FcPattern* a0, const char* a1, int a2, int* a3), (a0, a1, a2, a3)) \
  X(kFontconfig, FcResult, FcPatternGetString, (const FcPattern* a0, const char* a1, int a2, FcChar8** a3), (a0, a1, a2, a3)) \
  X(kFontconfig, int, FcWeightFromOpenType, (int a0), (a0)) \
  X(kFontconfig, int, FcWeightToOpenType, (int a0), (a0)) \
  X(kCairo, void, cairo_clip, (cairo_t* a0), (a0)) \
  X(kCairo, void, cairo_close_path, (cairo_t* a0), (a0)) \
  X(kCairo, cairo_path_t*, cairo_copy_path, (cairo_t* a0), (a0)) \
  X(kCairo, cairo_t*, cairo_create, (cairo_surface_t* a0), (a0)) \
  X(kCairo, void, cairo_curve_to, (cairo_t* a0, double a1, double a2, double a3, double a4, double a5, double a6), (a0, a1, a2, a3, a4, a5, a6)) \
  X(kCairo, void, cairo_destroy, (cairo_t* a0), (a0)) \
  X(kCairo, void, cairo_fill, (cairo_t* a0), (a0)) \
  X(kCairo, void, cairo_font_face_destroy, (cairo_font_face_t* a0), (a0)) \
  X(kCairo, cairo_status_t, cairo_font_face_set_user_data, (cairo_font_face_t* a0, const cairo_user_data_key_t* a1, void* a2, cairo_destroy_func_t a3), (a0, a1, a2, a3)) \
  X(kCairo, cairo_status_t, cairo_font_face_status, (cairo_font_face_t* a0), (a0)) \
  X(kCairo, cairo_font_options_t*, cairo_font_options_create, (), ()) \
  X(kCairo, void, cairo_font_options_destroy, (cairo_font_options_t* a0), (a0)) \
  X(kCairo, void, cairo_font_options_set_antialias, (cairo_font_options_t* a0, cairo_antialias_t a1), (a0, a1)) \
  X(kCairo, void, cairo_font_options_set_hint_metrics, (cairo_font_options_t* a0, cairo_hint_metrics_t a1), (a0, a1)) \
  X(kCairo, void, cairo_font_options_set_hint_style, (cairo_font_options_t* a0, cairo_hint_style_t a1), (a0, a1)) \
  X(kCairo, cairo_font_face_t*, cairo_ft_font_face_create_for_ft_face, (FT_Face a0, int a1), (a0, a1)) \
  X(kCairo, void, cairo_ft_font_face_set_synthesize, (cairo_font_face_t* a0, unsigned int a1), (a0, a1)) \
  X(kCairo, void, cairo_glyph_path, (cairo_t* a0, const cairo_glyph_t* a1, int a2), (a0, a1, a2)) \
  X(kCairo, cairo_surface_t*, cairo_image_surface_create, (cairo_format_t a0, int a1, int a2), (a0, a1, a2)) \
  X(kCairo, unsigned char*, cairo_image_surface_get_data, (cairo_surface_t* a0), (a0)) \
  X(kCairo, int, cairo_image_surface_get_stride, (cairo_surface_t* a0), (a0)) \
  X(kCairo, void, cairo_line_to, (cairo_t* a0, double a1, double a2), (a0, a1, a2)) \
  X(kCairo, void, cairo_matrix_init, (cairo_matrix_t* a0, double a1, double a2, double a3, double a4, double a5, double a6), (a0, a1, a2, a3, a4, a5, a6)) \
  X(kCairo, void, cairo_matrix_init_identity, (cairo_matrix_t* a0), (a0)) \
  X(kCairo, void, cairo_matrix_init_scale, (cairo_matrix_t* a0, double a1, double a2), (a0, a1, a2)) \
  X(kCairo, void, cairo_matrix_init_translate, (cairo_matrix_t* a0, double a1, double a2), (a0, a1, a2)) \
  X(kCairo, cairo_status_t, cairo_matrix_invert, (cairo_matrix_t* a0), (a0)) \
  X(kCairo, void, cairo_matrix_multiply, (cairo_matrix_t* a0, const cairo_matrix_t* a1, const cairo_matrix_t* a2), (a0, a1, a2)) \
  X(kCairo, void, cairo_matrix_transform_distance, (const cairo_matrix_t* a0, double* a1, double* a2), (a0, a1, a2)) \
  X(kCairo, void, cairo_matrix_transform_point, (const cairo_matrix_t* a0, double* a1, double* a2), (a0, a1, a2)) \
  X(kCairo, void, cairo_move_to, (cairo_t* a0, double a1, double a2), (a0, a1, a2)) \
  X(kCairo, void, cairo_new_path, (cairo_t* a0), (a0)) \
  X(kCairo, void, cairo_path_destroy, (cairo_path_t* a0), (a0)) \
  X(kCairo, cairo_pattern_t*, cairo_pattern_create_for_surface, (cairo_surface_t* a0), (a0)) \
  X(kCairo, void, cairo_pattern_destroy, (cairo_pattern_t* a0), (a0)) \
  X(kCairo, void, cairo_pattern_set_extend, (cairo_pattern_t* a0, cairo_extend_t a1), (a0, a1)) \
  X(kCairo, void, cairo_pattern_set_filter, (cairo_pattern_t* a0, cairo_filter_t a1), (a0, a1)) \
  X(kCairo, void, cairo_pattern_set_matrix, (cairo_pattern_t* a0, const cairo_matrix_t* a1), (a0, a1)) \
  X(kCairo, void, cairo_rectangle, (cairo_t* a0, double a1, double a2, double a3, double a4), (a0, a1, a2, a3, a4)) \
  X(kCairo, cairo_bool_t, cairo_region_contains_point, (const cairo_region_t* a0, int a1, int a2), (a0, a1, a2)) \
  X(kCairo, cairo_region_overlap_t, cairo_region_contains_rectangle, (const cairo_region_t* a0, const cairo_rectangle_int_t* a1), (a0, a1)) \
  X(kCairo, cairo_region_t*, cairo_region_copy, (const cairo_region_t* a0), (a0)) \
  X(kCairo, cairo_region_t*, cairo_region_create, (), ()) \
  X(kCairo, cairo_region_t*, cairo_region_create_rectangle, (const cairo_rectangle_int_t* a0), (a0)) \
  X(kCairo, cairo_region_t*, cairo_region_create_rectangles, (const cairo_rectangle_int_t* a0, int a1), (a0, a1)) \
  X(kCairo, void, cairo_region_destroy, (cairo_region_t* a0), (a0)) \
  X(kCairo, void, cairo_region_get_extents, (const cairo_region_t* a0, cairo_rectangle_int_t* a1), (a0, a1)) \
  X(kCairo, void, cairo_region_get_rectangle, (const cairo_region_t* a0, int a1, cairo_rectangle_int_t* a2), (a0, a1, a2)) \
  X(kCairo, cairo_status_t, cairo_region_intersect, (cairo_region_t* a0, const cairo_region_t* a1), (a0, a1)) \
  X(kCairo, cairo_status_t, cairo_region_intersect_rectangle, (cairo_region_t* a0, const cairo_rectangle_int_t* a1), (a0, a1)) \
  X(kCairo, cairo_bool_t, cairo_region_is_empty, (const cairo_region_t* a0), (a0)) \
  X(kCairo, int, cairo_region_num_rectangles, (const cairo_region_t* a0), (a0)) \
  X(kCairo, cairo_status_t, cairo_region_status, (const cairo_region_t* a0), (a0)) \
  X(kCairo, cairo_status_t, cairo_region_subtract, (cairo_region_t* a0, const cairo_region_t* a1), (a0, a1)) \
  X(kCairo, void, cairo_region_translate, (cairo_region_t* a0, int a1, int a2), (a0, a1, a2)) \
  X(kCairo, cairo_status_t, cairo_region_union, (cairo_region_t* a0, const cairo_region_t* a1), (a0, a1)) \
  X(kCairo, cairo_status_t, cairo_region_xor, (cairo_region_t* a0, const cairo_region_t* a1), (a0, a1)) \
  X(kCairo, void, cairo_reset_clip, (cairo_t* a0), (a0)) \
  X(kCairo, void, cairo_restore, (cairo_t* a0), (a0)) \
  X(kCairo, void, cairo_save, (cairo_t* a0), (a0)) \
  X(kCairo, void, cairo_set_antialias, (cairo_t* a0, cairo_antialias_t a1), (a0, a1)) \
  X(kCairo, void, cairo_set_dash, (cairo_t* a0, const double* a1, int a2, double a3), (a0, a1, a2, a3)) \
  X(kCairo, void, cairo_set_fill_rule, (cairo_t* a0, cairo_fill_rule_t a1), (a0, a1)) \
  X(kCairo, void, cairo_set_font_face, (cairo_t* a0, cairo_font_face_t* a1), (a0, a1)) \
  X(kCairo, void, cairo_set_font_matrix, (cairo_t* a0, const cairo_matrix_t* a1), (a0, a1)) \
  X(kCairo, void, cairo_set_font_options, (cairo_t* a0, const cairo_font_options_t* a1), (a0, a1)) \
  X(kCairo, void, cairo_set_line_cap, (cairo_t* a0, cairo_line_cap_t a1), (a0, a1)) \
  X(kCairo, void, cairo_set_line_join, (cairo_t* a0, cairo_line_join_t a1), (a0, a1)) \
  X(kCairo, void, cairo_set_line_width, (cairo_t* a0, double a1), (a0, a1)) \
  X(kCairo, void, cairo_set_miter_limit, (cairo_t* a0, double a1), (a0, a1)) \
  X(kCairo, void, cairo_set_source, (cairo_t* a0, cairo_pattern_t* a1), (a0, a1)) \
  X(kCairo, void, cairo_set_source_rgb, (cairo_t* a0, double a1, double a2, double a3), (a0, a1, a2, a3)) \
  X(kCairo, void, cairo_set_source_rgba, (cairo_t* a0, double a1, double a2, double a3, double a4), (a0, a1, a2, a3, a4)) \
  X(kCairo, void, cairo_show_glyphs, (cairo_t* a0, const cairo_glyph_t* a1, int a2), (a0, a1, a2)) \
  X(kCairo, cairo_status_t, cairo_status, (cairo_t* a0), (a0)) \
  X(kCairo, const char*, cairo_status_to_string, (cairo_status_t a0), (a0)) \
  X(kCairo, void, cairo_stroke, (cairo_t* a0), (a0)) \
  X(kCairo, void, cairo_surface_destroy, (cairo_surface_t* a0), (a0)) \
  X(kCairo, void, cairo_surface_flush, (cairo_surface_t* a0), (a0)) \
  X(kCairo, void, cairo_surface_mark_dirty, (cairo_surface_t* a0), (a0)) \
  X(kCairo, void, cairo_surface_mark_dirty_rectangle, (cairo_surface_t* a0, int a1, int a2, int a3, int a4), (a0, a1, a2, a3, a4)) \
  X(kCairo, cairo_status_t, cairo_surface_status, (cairo_surface_t* a0), (a0)) \
  X(kCairo, void, cairo_translate, (cairo_t* a0, double a1, double a2), (a0, a1, a2)) \
  X(kFontconfig, FcObjectSet*, FcObjectSetVaBuild, (const char* a0, va_list a1), (a0, a1)) \
  X(kFontconfig, FcPattern*, FcPatternVaBuild, (FcPattern* a0, va_list a1), (a0, a1))

// One index per entry of the list, in list order. The same number picks the row in kFunctions and
// the slot in Loaded::address, so neither table needs a search at call time.
enum Function {
// The list hands five arguments to whatever macro it is given, so each expansion takes all five
// even when it uses one. Parameter lists come wrapped in parentheses so that their commas do not
// split them. Pasting turns cairo_fill into k_cairo_fill, which keeps the enumerator from clashing
// with the function.
#define ZBR_INDEX(library, result, name, parameters, arguments) k_##name,
  ZBR_GRAPHICS_FUNCTIONS(ZBR_INDEX)
#undef ZBR_INDEX
  kFunctionCount
};

// What Load needs to find one function: which handle to search and the symbol to search for.
struct FunctionName {
  Library library;
  const char* name;
};

// Row i describes Function i because both come from the same list in the same order. The entry for
// cairo_fill, for instance, becomes {kCairo, "cairo_fill"}.
const FunctionName kFunctions[kFunctionCount] = {
#define ZBR_NAME(library, result, name, parameters, arguments) {library, #name},
    ZBR_GRAPHICS_FUNCTIONS(ZBR_NAME)
#undef ZBR_NAME
};

// The outcome of the one load. With ok true every address is non-null and error is empty; with ok
// false error holds the reason and address may be filled only up to the entry that failed, so ok
// has to be checked before an address is used.
struct Loaded {
  bool ok = false;
  // Longer texts are cut by snprintf, which still terminates them.
  char error[512] = "";
  void* address[kFunctionCount] = {};
};

// Loaded once, by the first thread that asks; the libraries then stay for
// the life of the process, as linked ones would.
const Loaded& Load() {
  // C++ runs the initializer of a local static in one thread while others wait, so the finished
  // object can be read without a lock. A failure is kept as well: installing the library later
  // changes nothing until the process is restarted.
  static const Loaded loaded = [] {
    Loaded l;
    // Needed only for the lookups below. The handles are dropped without dlclose, which is what
    // keeps the stored addresses valid.
    void* handles[kLibraryCount] = {};
    for (int i = 0; i < kLibraryCount; ++i) {
      // RTLD_NOW resolves the library's own function references at once, so an unresolved symbol
      // shows up here as an error and not in the middle of a drawing. RTLD_LOCAL keeps its symbols
      // out of the global scope; they are reached through the handle.
      handles[i] = dlopen(kSonames[i], RTLD_NOW | RTLD_LOCAL);
      if (handles[i] == nullptr) {
        // dlerror clears its message when read, so the pointer is fetched once and kept; a second
        // call for the same failure would return null.
        const char* why = dlerror();
        snprintf(l.error, sizeof l.error, "%s cannot be loaded: %s", kSonames[i], why ? why : "unknown error");
        // Stops at the first library that fails, so the error names that one. If FreeType is
        // missing, fontconfig and cairo are not tried.
        return l;
      }
    }
    // All handles are non-null from here on, since the loop above returns on the first one that is
    // not.
    for (int i = 0; i < kFunctionCount; ++i) {
      const FunctionName& f = kFunctions[i];
      // The search runs through the handle, meaning that library and its dependencies. A lookup in
      // the global scope could find the forwarder of the same name defined below, which would then
      // call itself without end.
      l.address[i] = dlsym(handles[f.library], f.name);
      // A single missing function fails the whole load, even if the drawing at hand would not use
      // it. That is what lets one check at the way in cover every forwarder.
      if (l.address[i] == nullptr) {
        snprintf(l.error, sizeof l.error, "%s has no function %s", kSonames[f.library], f.name);
        return l;
      }
    }
    // Reached only when both loops ran to their end.
    l.ok = true;
    return l;
  }();
  return loaded;
}

// The ways in check GraphicsLibrariesLoaded first, so this only fails when
// a call comes by another way on a system without the libraries; there is
// no result to report that through.
void* Address(Function f) {
  const Loaded& l = Load();
  // Returning a null address would make the forwarder call through it, so the process stops here
  // with the load error and the name of the function that was asked for.
  if (!l.ok) {
    fprintf(stderr, "zembra: %s (needed for %s)\n", l.error, kFunctions[f].name);
    abort();
  }
  return l.address[f];
}

}  // namespace

namespace gdi {

// The first call does the loading and bears its cost; later calls only read the flag.
bool GraphicsLibrariesLoaded() { return Load().ok; }

// Points into the static result, so the text lasts as long as the process and must not be freed.
// Asking for it first also triggers the load, so it does not depend on GraphicsLibrariesLoaded
// having run.
const char* GraphicsLibrariesError() { return Load().error; }

}  // namespace gdi

// The name and C linkage match the declaration in the library's header, so existing calls bind to
// this definition. The cast takes its type from that declaration through decltype. The arguments
// bring their own parentheses and so complete the call: for cairo_line_to the body ends in
// Address(k_cairo_line_to)) (a0, a1, a2). Returning a void expression is allowed, so one macro
// serves functions with and without a result.
#define ZBR_FORWARD(library, result, name, parameters, arguments)              \
  extern "C" result name parameters {                                          \
    return reinterpret_cast<decltype(&name)>(Address(k_##name)) arguments; \
  }
// Parameter types in the list must agree with the included headers, since each definition here
// redeclares a C function they already declare.
ZBR_GRAPHICS_FUNCTIONS(ZBR_FORWARD)
#undef ZBR_FORWARD

// The two functions that take a list of arguments pass it on to the forms
// that take a va_list.
extern "C" FcObjectSet* FcObjectSetBuild(const char* first, ...) {
  // These two cannot be entries in the list because its forwarders need a fixed set of arguments
  // to pass on. The first name is a parameter of its own, so the list starts with the second, and
  // the caller must end it with a null pointer as fontconfig requires.
  va_list list;
  va_start(list, first);
  FcObjectSet* set = FcObjectSetVaBuild(first, list);
  // The callee has consumed the list, so after the call va_end is the only thing still allowed on
  // it.
  va_end(list);
  return set;
}

// The variable part holds groups of object name, type and value, ended by a null name. With a null
// pattern fontconfig creates a new one, so callers must use the returned pointer and not the one
// passed in.
extern "C" FcPattern* FcPatternBuild(FcPattern* pattern, ...) {
  va_list list;
  va_start(list, pattern);
  FcPattern* built = FcPatternVaBuild(pattern, list);
  va_end(list);
  return built;
}
