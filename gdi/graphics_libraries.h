// cairo, fontconfig and FreeType are loaded the first time a metafile is
// drawn or a font is looked up, not when the library itself is loaded: a
// process that converts only raster images never maps them (with the X11
// libraries cairo brings, they cost about a millisecond and a half at every
// start).
//
// The library calls their functions by their own names; each name is
// defined here and forwards to the loaded library's function. The ways in
// (the raster player and the native converter) ask first whether the
// libraries could be loaded, so a system without them fails that image
// with the loader's text instead of stopping the process.
#pragma once

namespace gdi {

// Loads the three libraries once; true when every function was found.
bool GraphicsLibrariesLoaded();

// Why the load failed ("" when it did not).
const char* GraphicsLibrariesError();

}  // namespace gdi
