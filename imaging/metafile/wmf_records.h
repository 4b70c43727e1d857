#pragma once

// The Windows format's records: the functions this reader knows, and the decoding of one record.
// Private to the metafile readers.

#include <cstdint>
#include <vector>

#include "imaging/metafile/metafile_fields.h"
#include "imaging/metafile/metafile_reader.h"
#include "imaging/metafile/metafile_records.h"

namespace vorrelind::meta_detail {

// The record functions, after the format's META_ names.
enum MetaFunction : std::uint16_t {
  kMetaEof = 0x0000,
  kMetaSaveDc = 0x001E,
  kMetaCreatePalette = 0x00F7,
  kMetaSetBkMode = 0x0102,
  kMetaSetMapMode = 0x0103,
  kMetaSetPolyFillMode = 0x0106,
  kMetaRestoreDc = 0x0127,
  kMetaSelectObject = 0x012D,
  kMetaSetTextAlign = 0x012E,
  kMetaDibCreatePatternBrush = 0x0142,
  kMetaDeleteObject = 0x01F0,
  kMetaCreatePatternBrush = 0x01F9,
  kMetaSetBkColor = 0x0201,
  kMetaSetTextColor = 0x0209,
  kMetaSetWindowOrg = 0x020B,
  kMetaSetWindowExt = 0x020C,
  kMetaSetViewportOrg = 0x020D,
  kMetaSetViewportExt = 0x020E,
  kMetaOffsetWindowOrg = 0x020F,
  kMetaOffsetViewportOrg = 0x0211,
  kMetaLineTo = 0x0213,
  kMetaMoveTo = 0x0214,
  kMetaCreatePenIndirect = 0x02FA,
  kMetaCreateFontIndirect = 0x02FB,
  kMetaCreateBrushIndirect = 0x02FC,
  kMetaPolygon = 0x0324,
  kMetaPolyline = 0x0325,
  kMetaEllipse = 0x0418,
  kMetaRectangle = 0x041B,
  kMetaSetPixel = 0x041F,
  kMetaTextOut = 0x0521,
  kMetaPolyPolygon = 0x0538,
  kMetaRoundRect = 0x061C,
  kMetaPatBlt = 0x061D,
  kMetaCreateRegion = 0x06FF,
  kMetaArc = 0x0817,
  kMetaPie = 0x081A,
  kMetaChord = 0x0830,
  kMetaExtTextOut = 0x0A32,
};

struct WmfState {
  std::vector<meta::Record>& records;
  ObjectTable objects;
  // The first window extent: the picture's size when the file has no placeable header.
  bool haveWindowExt = false;
  meta::Point windowExt;
};

// Appends what the record draws, sets or selects to state.records, and keeps the objects it
// creates. Records that are not drawn (bitmaps, clipping, palettes, escapes) are skipped.
// Throws InvalidImage when the record is too short for a field it needs or creates more
// objects than a metafile holds.
void decodeWmfRecord(const RecordFields& r, WmfState& state);

}  // namespace vorrelind::meta_detail
