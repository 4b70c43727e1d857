#pragma once

// The enhanced format's records: the types this reader knows, and the decoding of one record.
// Private to the metafile readers.

#include <cstdint>
#include <vector>

#include "imaging/metafile/metafile_fields.h"
#include "imaging/metafile/metafile_reader.h"
#include "imaging/metafile/metafile_records.h"

namespace vorrelind::meta_detail {

// The record types, after the format's EMR_ names.
enum EmrType : std::uint32_t {
  kEmrHeader = 1,
  kEmrPolyBezier = 2,
  kEmrPolygon = 3,
  kEmrPolyline = 4,
  kEmrPolyBezierTo = 5,
  kEmrPolylineTo = 6,
  kEmrPolyPolyline = 7,
  kEmrPolyPolygon = 8,
  kEmrSetWindowExtEx = 9,
  kEmrSetWindowOrgEx = 10,
  kEmrSetViewportExtEx = 11,
  kEmrSetViewportOrgEx = 12,
  kEmrEof = 14,
  kEmrSetPixelV = 15,
  kEmrSetMapMode = 17,
  kEmrSetBkMode = 18,
  kEmrSetPolyFillMode = 19,
  kEmrSetTextAlign = 22,
  kEmrSetTextColor = 24,
  kEmrSetBkColor = 25,
  kEmrMoveToEx = 27,
  kEmrSaveDc = 33,
  kEmrRestoreDc = 34,
  kEmrSetWorldTransform = 35,
  kEmrModifyWorldTransform = 36,
  kEmrSelectObject = 37,
  kEmrCreatePen = 38,
  kEmrCreateBrushIndirect = 39,
  kEmrDeleteObject = 40,
  kEmrEllipse = 42,
  kEmrRectangle = 43,
  kEmrRoundRect = 44,
  kEmrArc = 45,
  kEmrChord = 46,
  kEmrPie = 47,
  kEmrCreatePalette = 49,
  kEmrLineTo = 54,
  kEmrBitBlt = 76,
  kEmrExtCreateFontIndirectW = 82,
  kEmrExtTextOutA = 83,
  kEmrExtTextOutW = 84,
  kEmrPolyBezier16 = 85,
  kEmrPolygon16 = 86,
  kEmrPolyline16 = 87,
  kEmrPolyBezierTo16 = 88,
  kEmrPolylineTo16 = 89,
  kEmrPolyPolyline16 = 90,
  kEmrPolyPolygon16 = 91,
  kEmrCreateMonoBrush = 93,
  kEmrCreateDibPatternBrushPt = 94,
  kEmrExtCreatePen = 95,
};

struct EmfState {
  std::vector<meta::Record>& records;
  ObjectTable objects;
};

// Appends what the record draws, sets or selects to state.records, and keeps the objects it
// creates. Records that are not drawn (bitmaps, paths, clipping, palettes, comments) are
// skipped. Throws InvalidImage when the record is too short for a field it needs.
void decodeEmfRecord(const RecordFields& r, EmfState& state);

}  // namespace vorrelind::meta_detail
