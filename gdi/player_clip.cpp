// Clipping and region records. Clip and meta regions are pixel sets in
// device pixels (cairo regions); the effective clip is their intersection,
// put on the cairo context only when it changed.
//
// Clip rectangles are logical (through the whole chain); EXTSELECTCLIPRGN
// data is in reference-device pixels and takes only the playback mapping.
// FILLRGN, FRAMERGN, INVERTRGN and PAINTRGN draw logical regions.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gdi/player_internal.h"

namespace gdi::player {

namespace {

// Keeps the clip as cairo regions in device pixels and plays the clip and region records. The
// device context holds a clip and a meta region, where null means no limit. Each change takes a
// new serial number, and EffectiveClip and PrepareClip compare serials to decide when to rebuild
// the intersection and the clip on the cairo context. Code that writes pixels itself goes through
// ForEachClipRect, while cairo drawing relies on PrepareClip. Regions also come from record data,
// logical rectangles and rasterized paths.
Region Copy(const cairo_region_t* r) { return MakeRegion(cairo_region_copy(r)); }

Region SurfaceRegion(const Player& p) { return RegionFromRect(SurfaceRect(p)); }

void SetClip(Player& p, Region clip) {
  // The clip and its serial must change together; with an old serial, EffectiveClip and
  // PrepareClip would go on using the previous region.
  p.dc.clip = std::move(clip);
  p.dc.clipSerial = p.nextSerial++;
}

// A region's rectangles mapped through a point function, as device pixels.
template <typename Map>
Region MapRegion(const EmfRegion& region, Map map) {
  std::vector<cairo_rectangle_int_t> rects;
  rects.reserve(region.count);
  for (uint32_t i = 0; i < region.count; ++i) {
    RectL r = region.RectAt(i);
    // Two opposite corners are mapped and then sorted, since a mapping that flips an axis swaps
    // left with right or top with bottom.
    DPoint a = map(r.left, r.top), b = map(r.right, r.bottom);
    double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
    // Rectangles that shrink to nothing are dropped. If none is left, the result is an empty
    // region, not null.
    if (x1 <= x0 || y1 <= y0) continue;
    rects.push_back(cairo_rectangle_int_t{static_cast<int>(x0), static_cast<int>(y0),
                                          static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)});
  }
  return MakeRegion(cairo_region_create_rectangles(rects.data(), static_cast<int>(rects.size())));
}

Region LogicalRegion(Player& p, const EmfRegion& region) {
  return MapRegion(region, [&](double x, double y) { return ToDeviceRounded(p, x, y); });
}

Region Translated(const cairo_region_t* r, int dx, int dy) {
  Region out = Copy(r);
  if (out) cairo_region_translate(out.get(), dx, dy);
  return out;
}

int DeviceStroke(double v) {
  // Rounds to whole pixels but keeps at least one, so a thin frame stays visible: 0.3 gives 1 and
  // 2.5 gives 3. The upper bound keeps the conversion to int in range.
  double n = std::floor(std::fabs(v) + 0.5);
  return n < 1 ? 1 : (n > 1e6 ? 1000000 : static_cast<int>(n));
}

// The border of a region: its pixels less those w pixels (h rows) inside.
Region Frame(const cairo_region_t* r, int w, int h) {
  // A pixel is interior if the region also covers the pixels w to its left and right and h above
  // and below. In a bar 10 pixels wide with w = 2, columns 2 to 7 are interior and columns 0, 1, 8
  // and 9 form the frame.
  Region inner = Copy(r);
  if (!inner) return nullptr;
  const int shifts[4][2] = {{w, 0}, {-w, 0}, {0, h}, {0, -h}};
  for (const auto& s : shifts) {
    Region moved = Translated(r, s[0], s[1]);
    if (!moved) return nullptr;
    cairo_region_intersect(inner.get(), moved.get());
  }
  Region frame = Copy(r);
  if (!frame) return nullptr;
  cairo_region_subtract(frame.get(), inner.get());
  return frame;
}

void InvertRegion(Player& p, const cairo_region_t* region) {
  cairo_rectangle_int_t e;
  cairo_region_get_extents(region, &e);
  IRect area = Intersect(IRect{e.x, e.y, e.x + e.width, e.y + e.height}, SurfaceRect(p));
  if (area.Empty()) return;
  cairo_surface_flush(p.surface);
  int n = cairo_region_num_rectangles(region);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    // The rectangles of a cairo region do not overlap, so no pixel is inverted twice, which would
    // restore it.
    ForEachClipRect(p, IRect{r.x, r.y, r.x + r.width, r.y + r.height}, [&](const IRect& c) {
      for (int y = c.y0; y < c.y1; ++y) {
        uint32_t* row = PixelRow(p, y);
        for (int x = c.x0; x < c.x1; ++x) row[x] = ~row[x] & 0xFFFFFFu;
      }
    });
  }
  cairo_surface_mark_dirty_rectangle(p.surface, area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0);
}

}  // namespace

// Takes ownership of the raw region. cairo reports failed allocations through an error object, not
// a null pointer; that object is released here and callers get null, so they need only one test.
Region MakeRegion(cairo_region_t* owned) {
  if (!owned) return nullptr;
  if (cairo_region_status(owned) != CAIRO_STATUS_SUCCESS) {
    cairo_region_destroy(owned);
    return nullptr;
  }
  return Region(owned, RegionDeleter{});
}

Region RegionFromRect(const IRect& rect) {
  // An empty rectangle must give an empty region and not null, because a null clip would let
  // everything through.
  if (rect.Empty()) return MakeRegion(cairo_region_create());
  cairo_rectangle_int_t r{rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0};
  return MakeRegion(cairo_region_create_rectangle(&r));
}

IRect SurfaceRect(const Player& p) { return IRect{0, 0, p.width, p.height}; }

const cairo_region_t* EffectiveClip(Player& p) {
  // The intersection is cached under the clip's serial and rebuilt only when that changes. The
  // returned pointer belongs to the Player and is good until the next rebuild.
  if (p.effectiveSerial != p.dc.clipSerial) {
    p.effectiveSerial = p.dc.clipSerial;
    if (p.dc.clip && p.dc.meta) {
      p.effective = Copy(p.dc.clip.get());
      if (p.effective) cairo_region_intersect(p.effective.get(), p.dc.meta.get());
    } else {
      // With just one of the two regions present it is shared instead of copied, so the effective
      // region must not be modified in place.
      p.effective = p.dc.clip ? p.dc.clip : p.dc.meta;
    }
  }
  return p.effective.get();
}

// Brings the cairo context's clip up to date. A false result means that nothing can be visible, so
// the caller can leave out the drawing.
bool PrepareClip(Player& p) {
  if (p.appliedClip == p.dc.clipSerial) return !p.clipEmpty;
  p.appliedClip = p.dc.clipSerial;
  // cairo_clip can only shrink the present clip, so the old one has to be removed before the new
  // one is set.
  cairo_reset_clip(p.cr);
  const cairo_region_t* clip = EffectiveClip(p);
  p.clipEmpty = false;
  if (!clip) return true;
  cairo_region_t* visible = cairo_region_copy(clip);
  cairo_rectangle_int_t surface{0, 0, p.width, p.height};
  cairo_region_intersect_rectangle(visible, &surface);
  int n = cairo_region_num_rectangles(visible);
  p.clipEmpty = n == 0 || cairo_region_status(visible) != CAIRO_STATUS_SUCCESS;
  cairo_new_path(p.cr);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(visible, i, &r);
    cairo_rectangle(p.cr, r.x, r.y, r.width, r.height);
  }
  cairo_region_destroy(visible);
  // A rectangle without area makes the clip shut out everything.
  if (p.clipEmpty) cairo_rectangle(p.cr, 0, 0, 0, 0);
  cairo_set_fill_rule(p.cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(p.cr);
  return !p.clipEmpty;
}

// Calls fn with separate rectangles that lie inside both the surface and the clip. Callers can
// therefore index pixel rows without bounds tests and visit each pixel once.
void ForEachClipRect(Player& p, IRect area, const std::function<void(const IRect&)>& fn) {
  area = Intersect(area, SurfaceRect(p));
  if (area.Empty()) return;
  const cairo_region_t* clip = EffectiveClip(p);
  if (!clip) {
    fn(area);
    return;
  }
  cairo_rectangle_int_t a{area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0};
  // Areas fully inside or outside the clip are settled here, without building a region for the
  // intersection.
  cairo_region_overlap_t overlap = cairo_region_contains_rectangle(clip, &a);
  if (overlap == CAIRO_REGION_OVERLAP_IN) {
    fn(area);
    return;
  }
  if (overlap == CAIRO_REGION_OVERLAP_OUT) return;
  Region part = MakeRegion(cairo_region_create_rectangle(&a));
  if (!part) return;
  cairo_region_intersect(part.get(), clip);
  int n = cairo_region_num_rectangles(part.get());
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(part.get(), i, &r);
    fn(IRect{r.x, r.y, r.x + r.width, r.y + r.height});
  }
}

void CombineClip(Player& p, const Region& region, int mode) {
  // Copy replaces the clip, and a null region removes it. The other modes ignore a null region.
  if (mode == kRgnCopy) {
    SetClip(p, region);
    return;
  }
  if (!region) return;
  // No clip stands for the whole surface.
  Region current = p.dc.clip ? Copy(p.dc.clip.get()) : SurfaceRegion(p);
  if (!current) return;
  switch (mode) {
    case kRgnAnd: cairo_region_intersect(current.get(), region.get()); break;
    case kRgnOr:
      if (!p.dc.clip) return;  // the whole surface stays whole
      cairo_region_union(current.get(), region.get());
      break;
    case kRgnXor: cairo_region_xor(current.get(), region.get()); break;
    case kRgnDiff: cairo_region_subtract(current.get(), region.get()); break;
    default: return;
  }
  SetClip(p, std::move(current));
}

Region RegionFromPath(Player& p, const Path& path, cairo_fill_rule_t rule) {
  double x0, y0, x1, y1;
  if (!PathBounds(path, &x0, &y0, &x1, &y1)) return MakeRegion(cairo_region_create());
  // A stroke reaches beyond the path's points, and a miter can extend it by a multiple of the
  // width: width 4 with miter limit 10 pads by 42 pixels.
  double pad = path.widened ? path.stroke.width * std::max(path.stroke.miterLimit, 2.0) + 2 : 1;
  auto at = [](double v) { return static_cast<int32_t>(ClampCoord(v)); };
  IRect area = Intersect(IRect{at(std::floor(x0 - pad)), at(std::floor(y0 - pad)), at(std::ceil(x1 + pad)) + 1,
                               at(std::ceil(y1 + pad)) + 1},
                         SurfaceRect(p));
  if (area.Empty()) return MakeRegion(cairo_region_create());
  int w = area.x1 - area.x0, h = area.y1 - area.y0;
  SurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
  // Null reports a failure, unlike the empty region returned above for a path that covers nothing.
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_t* m = cairo_create(mask.get());
  cairo_set_antialias(m, CAIRO_ANTIALIAS_NONE);
  // The mask covers only the path's visible area, so device coordinates are moved to make that
  // area's corner its origin.
  cairo_translate(m, -area.x0, -area.y0);
  if (path.widened) {
    StrokeWithStyle(m, path, path.stroke, {});
  } else {
    AddCairoPath(m, path, 0, 0);
    cairo_set_fill_rule(m, rule);
    cairo_fill(m);
  }
  cairo_destroy(m);
  cairo_surface_flush(mask.get());
  const uint8_t* data = cairo_image_surface_get_data(mask.get());
  int stride = cairo_image_surface_get_stride(mask.get());
  std::vector<cairo_rectangle_int_t> runs;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = data + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w;) {
      if (row[x] < 128) {
        ++x;
        continue;
      }
      // Each horizontal run of covered pixels becomes a rectangle one row high: columns 3 to 6
      // give x = 3 and width 4, offset by the area's corner.
      int start = x;
      while (x < w && row[x] >= 128) ++x;
      runs.push_back(cairo_rectangle_int_t{area.x0 + start, area.y0 + y, x - start, 1});
    }
  }
  return MakeRegion(cairo_region_create_rectangles(runs.data(), static_cast<int>(runs.size())));
}

int PlayClipRecord(Player& p, const EmfRecord& r) {
  DcState& dc = p.dc;
  switch (r.type) {
    case kEmrIntersectClipRect:
    case kEmrExcludeClipRect: {
      auto rect = r.Rect(8);
      if (!rect) return kRecordBad;
      Region region = RegionFromRect(DeviceRect(p, *rect));
      // Excluding without an existing clip subtracts from the whole surface, which CombineClip
      // puts in place of the missing region.
      CombineClip(p, region, r.type == kEmrIntersectClipRect ? kRgnAnd : kRgnDiff);
      return kRecordDone;
    }
    case kEmrOffsetClipRgn: {
      auto offset = r.Point(8);
      if (!offset) return kRecordBad;
      // With no clip there is nothing to move; the unlimited state stays as it is.
      if (!dc.clip) return kRecordDone;
      // The offset is a logical distance, so it is transformed as a vector and not as a point.
      DPoint d = DeviceVector(p, offset->x, offset->y);
      SetClip(p, Translated(dc.clip.get(), static_cast<int>(RoundCoord(d.x)), static_cast<int>(RoundCoord(d.y))));
      return kRecordDone;
    }
    case kEmrExtSelectClipRgn: {
      auto v = ReadRegionRecord(r);
      if (!v) return kRecordBad;
      if (v->mode < kRgnAnd || v->mode > kRgnCopy) return kRecordDone;
      if (!v->hasRegion) {
        // Copy mode without region data removes the clip; the other modes need a region and change
        // nothing.
        if (v->mode == kRgnCopy) SetClip(p, nullptr);
        return kRecordDone;
      }
      Region region = MapRegion(v->region, [&](double x, double y) {
        DPoint d = PlaybackPoint(p, x, y);
        return DPoint{RoundCoord(d.x), RoundCoord(d.y)};
      });
      if (region) CombineClip(p, region, static_cast<int>(v->mode));
      return kRecordDone;
    }
    case kEmrSetMetaRgn: {
      // The intersection has to be taken before the clip is cleared, since it becomes the new meta
      // region. Repeated records can thus only narrow the meta region.
      const cairo_region_t* effective = EffectiveClip(p);
      dc.meta = effective ? Copy(effective) : nullptr;
      dc.clip = nullptr;
      // The meta region has changed as well, so a new serial is needed even if no clip was set
      // before.
      dc.clipSerial = p.nextSerial++;
      return kRecordDone;
    }
    case kEmrFillRgn:
    case kEmrFrameRgn:
    case kEmrInvertRgn:
    case kEmrPaintRgn: {
      auto v = ReadRegionRecord(r);
      if (!v) return kRecordBad;
      Region region = LogicalRegion(p, v->region);
      if (!region) return kRecordDone;
      if (r.type == kEmrInvertRgn) {
        InvertRegion(p, region.get());
        return kRecordDone;
      }
      if (r.type == kEmrPaintRgn) {
        // PAINTRGN uses the current brush and the context's ROP2. FILLRGN and FRAMERGN take the
        // brush named in the record and simply copy it.
        if (dc.brush) FillDeviceRegion(p, region.get(), *dc.brush, dc.rop2);
        return kRecordDone;
      }
      std::shared_ptr<const Paint> brush = BrushAt(p, v->brushIndex);
      if (!brush) return kRecordDone;
      if (r.type == kEmrFrameRgn) {
        // Each thickness is transformed along its own axis and measured by its length, so a
        // rotation does not make the frame thinner.
        DPoint sx = DeviceVector(p, v->stroke.cx, 0), sy = DeviceVector(p, 0, v->stroke.cy);
        region = Frame(region.get(), DeviceStroke(std::hypot(sx.x, sx.y)), DeviceStroke(std::hypot(sy.x, sy.y)));
        if (!region) return kRecordDone;
      }
      FillDeviceRegion(p, region.get(), *brush, kR2CopyPen);
      return kRecordDone;
    }
    default:
      return kRecordNotMine;
  }
}

}  // namespace gdi::player
