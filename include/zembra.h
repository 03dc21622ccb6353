/*
 * Zembra: image files to PDF documents.
 *
 * A host sets options through the ZBR_ functions below, names input images
 * with ZBR_AddImage or ZBR_AddImageBookmark and calls ZBR_MakePDF, which
 * returns when the PDF files are written. All state is process-wide; call
 * the library from one thread at a time.
 *
 * Results: 0 is success; 1, 2, ... name the argument or check that failed,
 * as the "Results:" of each comment lists them. The few functions whose
 * comment begins "Returns" give a value (a count, the version), not a status.
 * Switches take no argument and return nothing. Texts are UTF-8.
 *
 * Each declaration stands on one line below its comment: the host
 * program's call table, with the meaning of each result code it prints, is
 * generated from them.
 */
#ifndef ZEMBRA_H
#define ZEMBRA_H

#if defined(ZBR_BUILDING_LIBRARY)
#define ZBR_API __attribute__((visibility("default")))
#else
#define ZBR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Run control and the image list ---------------------------------- */

/* Converts the image list into PDF files and empties the list. options: 1 open each PDF in the viewer,
   2 restore all defaults afterwards. errorText (may be NULL) receives the failure text, cut to errorTextSize - 1
   characters. Results: 1 no output name, a name over 260 characters, or the run failed without a buffer;
   2 per-directory batch mode with more than one list entry; 3 the run failed, its text is in errorText (or a
   per-directory pattern without a wildcard); 4 an existing output cannot be replaced; 5 the image list is empty. */
ZBR_API int ZBR_MakePDF(const char* output, int options, char* errorText, unsigned int errorTextSize);
/* Restores every default and empties the image list. */
ZBR_API void ZBR_Reset(void);
/* Returns the number of images in the list (a count, not a status). */
ZBR_API int ZBR_CountImages(void);
/* Returns the library version times 100 (275), not a status. */
ZBR_API int ZBR_GetDLLVersion(void);
/* Adds an image (or a wildcard pattern). Results: 1 path longer than 260 characters; 2 list full (8000); 3 not an image type; 4 no such file. */
ZBR_API int ZBR_AddImage(const char* path);
/* Adds an image with its bookmark text. Results: 1 path longer than 260 characters; 2 list full (8000); 3 not an image type; 4 text longer than 256 characters; 5 no such file. */
ZBR_API int ZBR_AddImageBookmark(const char* path, const char* text);
/* From now on wildcard patterns are expanded when they are added. */
ZBR_API void ZBR_ResolveWildcardFilenames(void);

/* ---- Log -------------------------------------------------------------- */

/* Log file and flags: 1 image details, 2 font details, 8 Bates numbers, 16 glyphs, 32 call trace, 64 keep open. Results: 1 path longer than 260 characters. */
ZBR_API int ZBR_Log(const char* path, int flags);
/* No echo of log lines on standard output. */
ZBR_API void ZBR_SilentRunning(void);

/* ---- Document information, version, PDF/A and security --------------- */

/* Producer entry, at most 256 characters. Results: 1 longer than 256 characters (the first 256 are kept). */
ZBR_API int ZBR_SetProducer(const char* text);
/* Creator entry, at most 256 characters. Results: 1 longer than 256 characters (the first 256 are kept). */
ZBR_API int ZBR_SetCreator(const char* text);
/* Author entry, at most 256 characters. Results: 1 longer than 256 characters (the first 256 are kept). */
ZBR_API int ZBR_SetAuthor(const char* text);
/* Title entry, at most 256 characters. Results: 1 longer than 256 characters (the first 256 are kept). */
ZBR_API int ZBR_SetTitle(const char* text);
/* Subject entry, at most 256 characters. Results: 1 longer than 256 characters (the first 256 are kept). */
ZBR_API int ZBR_SetSubject(const char* text);
/* Keywords entry, at most 256 characters. Results: 1 longer than 256 characters (the first 256 are kept). */
ZBR_API int ZBR_SetKeywords(const char* text);
/* Write the creation date. */
ZBR_API void ZBR_SetCreationDate(void);
/* Write the modification date. */
ZBR_API void ZBR_SetModificationDate(void);
/* Permissions from flags 1 edit, 2 edit all, 4 copy, 8 print (replaces). Results: 1 flags negative or 16 or more. */
ZBR_API int ZBR_SetPermissions(int flags);
/* Adds the edit permission. */
ZBR_API void ZBR_SetPermissionEdit(void);
/* Adds the edit-all permission. */
ZBR_API void ZBR_SetPermissionEditExtra(void);
/* Adds the copy permission. */
ZBR_API void ZBR_SetPermissionCopy(void);
/* Adds the print permission. */
ZBR_API void ZBR_SetPermissionPrint(void);
/* Owner password, at most 32 characters. Results: 1 missing, or longer than 32 characters (the first 32 are kept). */
ZBR_API int ZBR_SetOwnerPassword(const char* password);
/* User password, at most 32 characters. Results: 1 missing, or longer than 32 characters (the first 32 are kept). */
ZBR_API int ZBR_SetUserPassword(const char* password);
/* Encryption strength 40 or 128 bits; always 1 encrypts without passwords too. Results: 1 bits not 40 or 128. */
ZBR_API int ZBR_EncryptionLevel(int bits, int always);
/* PDF version "1.2" to "1.6" (text before the first digit is skipped). Results: 1 unknown version. */
ZBR_API int ZBR_Version(const char* version);
/* PDF/A-1 level "1A" or "1B" (any letter case); also embeds fonts and writes both dates. Results: 1 unknown level. */
ZBR_API int ZBR_PDFALevel(const char* level);

/* ---- Viewer, outline, slide show and page ----------------------------- */

/* Viewer preference: centre the window. */
ZBR_API void ZBR_SetViewerPreferenceCenterWindow(void);
/* Viewer preference: centre the window (short name). */
ZBR_API void ZBR_SetViewPrefCenterWindow(void);
/* Viewer preference: hide the toolbar. */
ZBR_API void ZBR_SetViewerPreferenceHideToolbar(void);
/* Viewer preference: hide the toolbar (short name). */
ZBR_API void ZBR_SetViewPrefHideToolbar(void);
/* Viewer preference: hide the menu bar. */
ZBR_API void ZBR_SetViewerPreferenceHideMenubar(void);
/* Viewer preference: hide the menu bar (short name). */
ZBR_API void ZBR_SetViewPrefHideMenubar(void);
/* Viewer preference: hide the window controls. */
ZBR_API void ZBR_SetViewerPreferenceHideWindowUI(void);
/* Viewer preference: hide the window controls (short name). */
ZBR_API void ZBR_SetViewPrefHideWindowUI(void);
/* Viewer preference: fit the window to the page. */
ZBR_API void ZBR_SetViewerPreferenceFitWindow(void);
/* Viewer preference: fit the window to the page (short name). */
ZBR_API void ZBR_SetViewPrefFitWindow(void);
/* Page mode: none. */
ZBR_API void ZBR_SetPageModeNone(void);
/* Page mode: show the outline. */
ZBR_API void ZBR_SetPageModeOutlines(void);
/* Page mode: show thumbnails. */
ZBR_API void ZBR_SetPageModeUseThumbs(void);
/* Page mode: full screen. */
ZBR_API void ZBR_SetPageModeFullScreen(void);
/* Page layout: single page. */
ZBR_API void ZBR_SetPageLayoutSinglePage(void);
/* Page layout: one column. */
ZBR_API void ZBR_SetPageLayoutOneColumn(void);
/* Page layout: one column (short name). */
ZBR_API void ZBR_SetPageLayout1Col(void);
/* Page layout: two columns, odd pages left. */
ZBR_API void ZBR_SetPageLayoutTwoColumnLeft(void);
/* Page layout: two columns, odd pages left (short name). */
ZBR_API void ZBR_SetPageLayout2ColLeft(void);
/* Page layout: two columns, odd pages right. */
ZBR_API void ZBR_SetPageLayoutTwoColumnRight(void);
/* Page layout: two columns, odd pages right (short name). */
ZBR_API void ZBR_SetPageLayout2ColRight(void);
/* Scale each image to the fixed page size. */
ZBR_API void ZBR_FitImageToPageSize(void);
/* One bookmark per image: source 1 file name, 2 without extension; letterCase 0 as is, 1 lower, 2 upper, 3 title. Results: 1 source not 1 or 2; 2 letterCase not 0 to 3. */
ZBR_API int ZBR_SetOutline(int source, int letterCase);
/* Title of the outline root. Results: 1 missing or empty; 2 longer than 256 characters. */
ZBR_API int ZBR_SetOutlineTitle(const char* text);
/* Slide show: transition type 1 to 17, transition 1 to 10 s, display 1 to 60 s. Results: 1 type not 1 to 17; 2 transition outside 1 to 10 s; 3 display outside 1 to 60 s. */
ZBR_API int ZBR_SlideShow(int type, double transitionSeconds, double displaySeconds);
/* Slide show with whole seconds. Results: 1 type not 1 to 17; 2 transition not 1 to 10 s; 3 display not 1 to 60 s. */
ZBR_API int ZBR_SlideShow_Int(int type, int transitionSeconds, int displaySeconds);
/* Image resolution 9 to 2880 dpi (pages are sized at 72 dpi by default); 0 uses each image's own. Results: 1 from 1 to 8; 2 above 2880 or negative. */
ZBR_API int ZBR_SetDPI(int dpi);
/* Page borders, 0 to 500 points each. Results: 1 left outside 0 to 500; 2 top outside 0 to 500; 3 right outside 0 to 500; 4 bottom outside 0 to 500. */
ZBR_API int ZBR_SetBorder(double left, double top, double right, double bottom);
/* Page borders in whole points, 0 to 500 each. Results: 1 left outside 0 to 500; 2 top outside 0 to 500; 3 right outside 0 to 500; 4 bottom outside 0 to 500. */
ZBR_API int ZBR_SetBorder_Int(int left, int top, int right, int bottom);
/* Border colour, components 0.0 to 1.0. Results: 1 red outside 0.0 to 1.0; 2 green outside 0.0 to 1.0; 3 blue outside 0.0 to 1.0. */
ZBR_API int ZBR_SetBorderColor_Real(double red, double green, double blue);
/* Border colour, components 0 to 255. Results: 1 red outside 0 to 255; 2 green outside 0 to 255; 3 blue outside 0 to 255. */
ZBR_API int ZBR_SetBorderColor_Int(int red, int green, int blue);
/* Border colour as web colour text ("#RRGGBB" or "RRGGBB"). Results: 1 not six hexadecimal digits. */
ZBR_API int ZBR_SetBorderColor_Web(const char* color);
/* Fixed page size by name, letter case ignored; landscape (not 0) swaps the sides. Names and portrait sizes in
   points: A0 2384 x 3370, A1 1677 x 2384, A2 1191 x 1677, A3 842 x 1191, A4 595 x 842, A5 420 x 595, B0 2835 x 4008,
   B1 2004 x 2835, B2 1417 x 2004, B3 1001 x 1417, B4 708 x 1001, B5 499 x 708, Letter 612 x 792, Tabloid 792 x 1224,
   Ledger 1224 x 792, Executive 521 x 756, Legal 612 x 1008, Folio 594 x 936, Foolscap 576 x 936, Quarto 612 x 779,
   Statement 396 x 612; "Image" sizes each page by its image again. Results: 1 unknown name. */
ZBR_API int ZBR_PageSize(const char* name, int landscape);
/* Image alignment on a larger page: horizontal 1 left, 2 centre, 3 right; vertical 1 to 3. Results: 1 horizontal not 1 to 3; 2 vertical not 1 to 3. */
ZBR_API int ZBR_PageImageAlignment(int horizontal, int vertical);

/* ---- Input, image, output and OCR ------------------------------------- */

/* Patterns: 1 search sub-directories, 2 one PDF per directory. Results: 1 the list already holds images. */
ZBR_API int ZBR_WildcardFilenameUse(int flags);
/* Progress display width 200 or more (batch runs then log an estimate). Results: 1 width below 200; 2 height below 100. */
ZBR_API int ZBR_SetProgress(const char* title, int width, int height, unsigned int parent);
/* Files with a numeric extension count as this type (".tif"). Results: 1 missing; 2 not beginning with "."; 3 not exactly four characters. */
ZBR_API int ZBR_TreatImageNumericExtensionAs(const char* extension);
/* Short name of ZBR_TreatImageNumericExtensionAs. Results: 1 missing; 2 not beginning with "."; 3 not exactly four characters. */
ZBR_API int ZBR_TreatImageNumericExtAs(const char* extension);
/* Files with the extension ".tmp" count as this type. Results: 1 missing; 2 not beginning with "."; 3 not exactly four characters. */
ZBR_API int ZBR_TreatImageTmpExtensionAs(const char* extension);
/* Short name of ZBR_TreatImageTmpExtensionAs. Results: 1 missing; 2 not beginning with "."; 3 not exactly four characters. */
ZBR_API int ZBR_TreatImageTmpExtAs(const char* extension);
/* Files with this extension count as treatAs ("...." lets the content decide); the way to take ".jpeg" or ".tiff". Results: 1 extension missing; 2 extension not beginning with "." or longer than 10 characters; 3 treatAs missing; 4 treatAs not beginning with "."; 5 treatAs not exactly four characters; 6 100 rows already. */
ZBR_API int ZBR_TreatImageExtensionAs(const char* extension, const char* treatAs);
/* Short name of ZBR_TreatImageExtensionAs. Results: 1 extension missing; 2 extension not beginning with "." or longer than 10 characters; 3 treatAs missing; 4 treatAs not beginning with "."; 5 treatAs not exactly four characters; 6 100 rows already. */
ZBR_API int ZBR_TreatImageExtAs(const char* extension, const char* treatAs);
/* Smaller images and frames are skipped (pixels). Results: 1 width below 1; 2 height below 1. */
ZBR_API int ZBR_MinImageSize(int width, int height);
/* Rotate every image by 90, 180 or 270 degrees. Results: 1 not 90, 180 or 270. */
ZBR_API int ZBR_Rotate(int degrees);
/* Rotate landscape (1) or portrait (2) images by 90 or 270 degrees. Results: 1 mode not 1 or 2; 2 degrees not 90 or 270. */
ZBR_API int ZBR_AutoRotate(int mode, int degrees);
/* 1 mirror, 2 flip, 3 both. Results: 1 not 1 to 3. */
ZBR_API int ZBR_Flip(int value);
/* Convert images to grey. */
ZBR_API void ZBR_Grayscale(void);
/* Invert images. */
ZBR_API void ZBR_Negative(void);
/* Re-save JPEG and PNG inputs as JPEG, step 1 to 35 (quality 2 x step + 30); 0 off. Results: 1 step not 0 to 35. */
ZBR_API int ZBR_JpegCompress(int step);
/* Temporary image format of other inputs: 1 PNG, 2 JPEG, 3 automatic; step 0 to 35 sets the JPEG quality. Results: 1 format not 1 to 3; 2 step not 0 to 35. */
ZBR_API int ZBR_NonIntrinsicImageFormat(int format, int step);
/* Delete the source images after their PDF is saved. */
ZBR_API void ZBR_DeleteImagesOnConvert(void);
/* An existing output PDF is an error. */
ZBR_API void ZBR_PreventPDFOverwrite(void);
/* Save to this file first, then replace the output; empty switches it off. Results: 1 empty or missing (the backup is off), or longer than 260 characters (nothing kept). */
ZBR_API int ZBR_SaveFailureBackupPDF(const char* path);
/* Folder for copies of extracted images. Results: 1 missing or shorter than 2 characters; 2 longer than 260 characters. */
ZBR_API int ZBR_SaveExtractedImages(const char* folder);
/* Folder for temporary files. Results: 1 missing or shorter than 2 characters; 2 longer than 260 characters. */
ZBR_API int ZBR_TempPath(const char* folder);
/* Lay the OCR text of TIFF files on the pages. */
ZBR_API void ZBR_IncludeTIFFOCRText(void);
/* Save the OCR text of TIFF files: "FilePerPage", or the separator text between pages. */
ZBR_API void ZBR_SaveTIFFOCRText(const char* option);

/* ---- Metafiles, fonts and code pages ---------------------------------- */

/* Keep the margins of metafiles. */
ZBR_API void ZBR_MetaMargins(void);
/* Convert metafiles into native PDF drawing. */
ZBR_API void ZBR_MetaToNativePDF(void);
/* Size EMF files by their device size. */
ZBR_API void ZBR_UseEMFDeviceSize(void);
/* Size EMF files by their frame. */
ZBR_API void ZBR_UseEMFFrameSize(void);
/* Fit metafile text into its rectangle (survives the reset). */
ZBR_API void ZBR_MetaTextFitBoundingRect(void);
/* Centre native metafile drawing on the page. */
ZBR_API void ZBR_CenterMetaImageOnPage(void);
/* Use the Arabic contextual forms table. */
ZBR_API void ZBR_UseArabicContextualForms(void);
/* Short name of ZBR_UseArabicContextualForms. */
ZBR_API void ZBR_UseArabicContextForms(void);
/* Embed TrueType fonts of metafile text. */
ZBR_API void ZBR_EmbedFonts(void);
/* Apply the character spacing of metafile text. */
ZBR_API void ZBR_MetaTextCharacterSpacing(void);
/* Adjust metafile text for leading. */
ZBR_API void ZBR_AdjustTextForLeading(void);
/* Ignore EMR_SETVIEWPORTORGEX records (survives the reset). */
ZBR_API void ZBR_IgnoreEMRSETVIEWPORTORGEX(void);
/* Largest rasterised metafile, 0.1 to 20 megapixels. Results: 1 outside 0.1 to 20. */
ZBR_API int ZBR_MetaImageMaxMP(double megapixels);
/* Largest rasterised metafile in tenths of a megapixel, 1 to 200. Results: 1 outside 1 to 200. */
ZBR_API int ZBR_MetaImageMaxMP_Int(int tenths);
/* Scale of rasterised metafiles, 1 to 100 percent. Results: 1 outside 1 to 100. */
ZBR_API int ZBR_MetaImageScale(double percent);
/* Scale of rasterised metafiles, 1 to 100 whole percent. Results: 1 outside 1 to 100. */
ZBR_API int ZBR_MetaImageScale_Int(int percent);
/* Largest rasterised metafile stamp, 0.1 to 20 megapixels. Results: 1 outside 0.1 to 20. */
ZBR_API int ZBR_MetaStampImageMaxMP(double megapixels);
/* Largest rasterised metafile stamp in tenths of a megapixel, 1 to 200. Results: 1 outside 1 to 200. */
ZBR_API int ZBR_MetaStampImageMaxMP_Int(int tenths);
/* Scale of a rasterised metafile stamp, 1 to 100 percent. Results: 1 outside 1 to 100. */
ZBR_API int ZBR_MetaStampImageScale(double percent);
/* Scale of a rasterised metafile stamp, 1 to 100 whole percent. Results: 1 outside 1 to 100. */
ZBR_API int ZBR_MetaStampImageScale_Int(int percent);
/* Height factor of rasterised metafiles, 0.01 to 10. Results: 1 outside 0.01 to 10. */
ZBR_API int ZBR_MetaVerticalRenderScale(double factor);
/* Height factor of rasterised metafiles in hundredths, 1 to 1000. Results: 1 outside 1 to 1000. */
ZBR_API int ZBR_MetaVerticalRenderScale_Int(int hundredths);
/* Short name of ZBR_MetaVerticalRenderScale_Int. Results: 1 outside 1 to 1000. */
ZBR_API int ZBR_MetaVertRenderScale_Int(int hundredths);
/* Font quality 1 to 5 forced on rasterised metafile text. Results: 1 outside 1 to 5. */
ZBR_API int ZBR_MetaBitmapForcedFontQuality(int quality);
/* Short name of ZBR_MetaBitmapForcedFontQuality. Results: 1 outside 1 to 5. */
ZBR_API int ZBR_MetaBitmapForcedFontQ(int quality);
/* Horizontal scale of the default font, 0.01 to 100. Results: 1 outside 0.01 to 100. */
ZBR_API int ZBR_MetaDefaultFontXScaling(double factor);
/* Code page of all metafile text: 0 none, 874, 932, 936, 949, 950, 1250 to 1257. Results: 1 not one of these. */
ZBR_API int ZBR_ForceCodepage(int codepage);
/* Standard font for metafile text ("Helvetica", ...). Results: 1 not a standard font name. */
ZBR_API int ZBR_MetaDefaultFont(const char* name);
/* Adds a font substitution rule (cut at 500 characters, at most 100 rules). Results: 1 missing or empty; 2 100 rules already. */
ZBR_API int ZBR_MetaToNativeFontSubstitution(const char* rule);
/* Short name of ZBR_MetaToNativeFontSubstitution. Results: 1 missing or empty; 2 100 rules already. */
ZBR_API int ZBR_MetaToNativeFontSubs(const char* rule);
/* Forced font scaling factors (not 0). Results: 1 x is 0; 2 y is 0. */
ZBR_API int ZBR_ForceFontScaling(int x, int y);
/* Start a new PDF when the text after this marker changes. Results: 1 missing or empty; 2 longer than 50 characters. */
ZBR_API int ZBR_MetaSplitPDFOnTextChange(const char* marker);

/* ---- Stamp, background and Bates numbers ------------------------------ */

/* Link laid over the stamp, at most 128 characters. Results: 1 missing, or longer than 128 characters (the first 128 are kept). */
ZBR_API int ZBR_StampURL(const char* url);
/* Image stamped on every page: vertical 1 top, 2 middle, 3 bottom; horizontal 1 left, 2 centre, 3 right; margin 0 to 100 points. Results: 1 path missing or longer than 260 characters; 2 vertical not 1 to 3; 3 horizontal not 1 to 3; 4 margin outside 0 to 100 (each failure switches the stamp off). */
ZBR_API int ZBR_ImageStamp(const char* path, int vertical, int horizontal, double margin);
/* Image stamp with a margin in whole points. Results: 1 path missing or longer than 260 characters; 2 vertical not 1 to 3; 3 horizontal not 1 to 3; 4 margin outside 0 to 100 (each failure switches the stamp off). */
ZBR_API int ZBR_ImageStamp_Int(const char* path, int vertical, int horizontal, int margin);
/* JPEG or PNG drawn under every image. Results: 1 longer than 260 characters (nothing kept); 3 missing or not a JPEG or PNG name. */
ZBR_API int ZBR_BackgroundImage(const char* path);
/* Resolution of the background image, 9 to 2880 dpi. Results: 1 from 0 to 8; 2 above 2880 or negative. */
ZBR_API int ZBR_BackgroundImageDPI(int dpi);
/* Offset of the image over the background, 0 to 1000 points. Results: 1 x outside 0 to 1000; 2 y outside 0 to 1000. */
ZBR_API int ZBR_OffsetToBackgroundImage(int x, int y);
/* Bates text template, cut at 500 characters; empty switches Bates numbers off. In the template "BN-" is the
   Bates number ("BN-BBBBBB" zero-pads it to 6 digits, at most 10), "PG-" the page number ("PG-PPP" pads, at most 4),
   "DT-" the document's start date (DT-DD, DT-D, DT-MM, DT-M, DT-YY, DT-YEAR, DT-Day, DT-DAY, DT-Dy, DT-DY,
   DT-Month, DT-MONTH, DT-Mon, DT-MON), "TM-" its time (TM-HH, TM-H, TM-h (12-hour), TM-MM, TM-M, TM-SS, TM-S,
   TM-AMPM, TM-ampm), FN-Path, FN-File and FN-Name the image's path, file name and file name without extension;
   "~" starts a new line and "<F2>" at the start of a line sets it in the second Bates font. Without a counter
   file every page shows ZBR_BatesNumber's number: the number advances only through ZBR_BatesFile.
   Results: 1 empty or missing (Bates numbers are off). */
ZBR_API int ZBR_BatesFormat(const char* format);
/* Bates position: vertical 1 top, 2 middle, 3 bottom; horizontal 1 left, 2 centre, 3 right; rotation 0/90/180/270; offset 0 to 1000 points. Results: 1 vertical not 1 to 3; 2 horizontal not 1 to 3; 3 rotation not 0, 90, 180 or 270; 4 offset outside 0 to 1000. */
ZBR_API int ZBR_BatesLocation(int vertical, int horizontal, int rotation, double offset);
/* Bates position with a whole-point offset. Results: 1 vertical not 1 to 3; 2 horizontal not 1 to 3; 3 rotation not 0, 90, 180 or 270; 4 offset not 0 to 1000. */
ZBR_API int ZBR_BatesLocation_Int(int vertical, int horizontal, int rotation, int offset);
/* Bates counter file: read, advanced and rewritten for every Bates page; empty switches it off. Results: 1 empty or missing (no counter file), or longer than 260 characters (nothing kept). */
ZBR_API int ZBR_BatesFile(const char* path);
/* Bates number, used when no counter file is set or it holds no number. Results: always 0. */
ZBR_API int ZBR_BatesNumber(int number);
/* Bates step, 0 to 1000000 (0: one number per document). Results: 1 above 1000000 or negative. */
ZBR_API int ZBR_BatesIncrement(int step);
/* Box behind the Bates text: mode 1 filled with border, 2 border only; colours 0.0 to 1.0. Results: 1 mode not 1 or 2; 2, 3, 4 a fill component outside 0.0 to 1.0; 5, 6, 7 a border component outside 0.0 to 1.0. */
ZBR_API int ZBR_BatesBackground_Real(int mode, double fillRed, double fillGreen, double fillBlue, double borderRed, double borderGreen, double borderBlue);
/* Box behind the Bates text, colours 0 to 255. Results: 1 mode not 1 or 2; 2, 3, 4 a fill component outside 0 to 255; 5, 6, 7 a border component outside 0 to 255. */
ZBR_API int ZBR_BatesBackground_Int(int mode, int fillRed, int fillGreen, int fillBlue, int borderRed, int borderGreen, int borderBlue);
/* Box behind the Bates text, colours as web colour text. Results: 1 mode not 1 or 2, or the fill colour not six hexadecimal digits; 2 the border colour not six hexadecimal digits. */
ZBR_API int ZBR_BatesBackground_Web(int mode, const char* fill, const char* border);
/* Bates text style: size 1 to 300, standard font name, fill colour, mode 1 fill or 2 fill and stroke, stroke colour. Results: 1 size not 1 to 300; 2 not a standard font name; 3, 4, 5 a fill component outside 0.0 to 1.0; 6 mode not 1 or 2; 7, 8, 9 a stroke component outside 0.0 to 1.0 (mode 2 only). */
ZBR_API int ZBR_BatesFont_Real(int size, const char* fontName, double fillRed, double fillGreen, double fillBlue, int mode, double strokeRed, double strokeGreen, double strokeBlue);
/* Bates text style, colours 0 to 255. Results: 1 size not 1 to 300; 2 not a standard font name; 3, 4, 5 a fill component outside 0 to 255; 6 mode not 1 or 2; 7, 8, 9 a stroke component outside 0 to 255 (mode 2 only). */
ZBR_API int ZBR_BatesFont_Int(int size, const char* fontName, int fillRed, int fillGreen, int fillBlue, int mode, int strokeRed, int strokeGreen, int strokeBlue);
/* Bates text style, colours as web colour text. Results: 1 size not 1 to 300; 2 not a standard font name, or the fill colour not six hexadecimal digits; 3 the stroke colour not six hexadecimal digits; 4 mode not 1 or 2. */
ZBR_API int ZBR_BatesFont_Web(int size, const char* fontName, const char* fill, int mode, const char* stroke);
/* Second Bates text style (lines that start with "<F2>"). Results: 1 size not 1 to 300; 2 not a standard font name; 3, 4, 5 a fill component outside 0.0 to 1.0; 6 mode not 1 or 2; 7, 8, 9 a stroke component outside 0.0 to 1.0 (mode 2 only). */
ZBR_API int ZBR_BatesFont2_Real(int size, const char* fontName, double fillRed, double fillGreen, double fillBlue, int mode, double strokeRed, double strokeGreen, double strokeBlue);
/* Second Bates text style, colours 0 to 255. Results: 1 size not 1 to 300; 2 not a standard font name; 3, 4, 5 a fill component outside 0 to 255; 6 mode not 1 or 2; 7, 8, 9 a stroke component outside 0 to 255 (mode 2 only). */
ZBR_API int ZBR_BatesFont2_Int(int size, const char* fontName, int fillRed, int fillGreen, int fillBlue, int mode, int strokeRed, int strokeGreen, int strokeBlue);
/* Second Bates text style, colours as web colour text. Results: 1 size not 1 to 300; 2 not a standard font name, or the fill colour not six hexadecimal digits; 3 the stroke colour not six hexadecimal digits; 4 mode not 1 or 2. */
ZBR_API int ZBR_BatesFont2_Web(int size, const char* fontName, const char* fill, int mode, const char* stroke);

/* ---- Failure policy ---------------------------------------------------- */

/* Copy unreadable images into this folder; empty switches it off. Results: 1 empty or missing (switched off), or longer than 261 characters (nothing kept). */
ZBR_API int ZBR_LoadImageFailureCopyTo(const char* folder);
/* Short name of ZBR_LoadImageFailureCopyTo. Results: 1 empty or missing (switched off), or longer than 261 characters (nothing kept). */
ZBR_API int ZBR_LoadImageFailCopyTo(const char* folder);
/* Move unreadable images into this folder; empty switches it off. Results: 1 empty or missing (switched off), or longer than 261 characters (nothing kept). */
ZBR_API int ZBR_LoadImageFailureMoveTo(const char* folder);
/* Short name of ZBR_LoadImageFailureMoveTo. Results: 1 empty or missing (switched off), or longer than 261 characters (nothing kept). */
ZBR_API int ZBR_LoadImageMoveCopyTo(const char* folder);
/* Skip unreadable images. */
ZBR_API void ZBR_LoadImageFailureSkip(void);
/* Short name of ZBR_LoadImageFailureSkip. */
ZBR_API void ZBR_LoadImageFailSkip(void);
/* Failure page text style, colours 0.0 to 1.0. Results: 1 size not 1 to 300; 2 not a standard font name; 3, 4, 5 a fill component outside 0.0 to 1.0; 6 mode not 1 or 2; 7, 8, 9 a stroke component outside 0.0 to 1.0 (mode 2 only). */
ZBR_API int ZBR_LoadImageFailurePageFont_Real(int size, const char* fontName, double fillRed, double fillGreen, double fillBlue, int mode, double strokeRed, double strokeGreen, double strokeBlue);
/* Short name of ZBR_LoadImageFailurePageFont_Real. Results: 1 size not 1 to 300; 2 not a standard font name; 3, 4, 5 a fill component outside 0.0 to 1.0; 6 mode not 1 or 2; 7, 8, 9 a stroke component outside 0.0 to 1.0 (mode 2 only). */
ZBR_API int ZBR_LoadImageFailPgFnt_Real(int size, const char* fontName, double fillRed, double fillGreen, double fillBlue, int mode, double strokeRed, double strokeGreen, double strokeBlue);
/* Failure page text style, colours 0 to 255. Results: 1 size not 1 to 300; 2 not a standard font name; 3, 4, 5 a fill component outside 0 to 255; 6 mode not 1 or 2; 7, 8, 9 a stroke component outside 0 to 255 (mode 2 only). */
ZBR_API int ZBR_LoadImageFailurePageFont_Int(int size, const char* fontName, int fillRed, int fillGreen, int fillBlue, int mode, int strokeRed, int strokeGreen, int strokeBlue);
/* Short name of ZBR_LoadImageFailurePageFont_Int. Results: 1 size not 1 to 300; 2 not a standard font name; 3, 4, 5 a fill component outside 0 to 255; 6 mode not 1 or 2; 7, 8, 9 a stroke component outside 0 to 255 (mode 2 only). */
ZBR_API int ZBR_LoadImageFailPgFnt_Int(int size, const char* fontName, int fillRed, int fillGreen, int fillBlue, int mode, int strokeRed, int strokeGreen, int strokeBlue);
/* Failure page text style, colours as web colour text. Results: 1 size not 1 to 300; 2 not a standard font name, or the fill colour not six hexadecimal digits; 3 the stroke colour not six hexadecimal digits; 4 mode not 1 or 2. */
ZBR_API int ZBR_LoadImageFailurePageFont_Web(int size, const char* fontName, const char* fill, int mode, const char* stroke);
/* Short name of ZBR_LoadImageFailurePageFont_Web. Results: 1 size not 1 to 300; 2 not a standard font name, or the fill colour not six hexadecimal digits; 3 the stroke colour not six hexadecimal digits; 4 mode not 1 or 2. */
ZBR_API int ZBR_LoadImageFailPgFnt_Web(int size, const char* fontName, const char* fill, int mode, const char* stroke);
/* Failure page in place of an unreadable image: size 100 to 2000 points, colour 0.0 to 1.0, text. Results: 1 width not 100 to 2000; 2 height not 100 to 2000; 3, 4, 5 a colour component outside 0.0 to 1.0; 6 empty text (no failure page). */
ZBR_API int ZBR_LoadImageFailurePage_Real(int width, int height, double red, double green, double blue, const char* text);
/* Short name of ZBR_LoadImageFailurePage_Real. Results: 1 width not 100 to 2000; 2 height not 100 to 2000; 3, 4, 5 a colour component outside 0.0 to 1.0; 6 empty text (no failure page). */
ZBR_API int ZBR_LoadImageFailPg_Real(int width, int height, double red, double green, double blue, const char* text);
/* Failure page, colour 0 to 255. Results: 1 width not 100 to 2000; 2 height not 100 to 2000; 3, 4, 5 a colour component outside 0 to 255; 6 empty text (no failure page). */
ZBR_API int ZBR_LoadImageFailurePage_Int(int width, int height, int red, int green, int blue, const char* text);
/* Short name of ZBR_LoadImageFailurePage_Int. Results: 1 width not 100 to 2000; 2 height not 100 to 2000; 3, 4, 5 a colour component outside 0 to 255; 6 empty text (no failure page). */
ZBR_API int ZBR_LoadImageFailPg_Int(int width, int height, int red, int green, int blue, const char* text);
/* Failure page, colour as web colour text. Results: 1 width not 100 to 2000; 2 height not 100 to 2000; 3 the colour not six hexadecimal digits; 6 empty text (no failure page). */
ZBR_API int ZBR_LoadImageFailurePage_Web(int width, int height, const char* color, const char* text);
/* Short name of ZBR_LoadImageFailurePage_Web. Results: 1 width not 100 to 2000; 2 height not 100 to 2000; 3 the colour not six hexadecimal digits; 6 empty text (no failure page). */
ZBR_API int ZBR_LoadImageFailPg_Web(int width, int height, const char* color, const char* text);

#ifdef __cplusplus
}
#endif

#endif /* ZEMBRA_H */
