// The package parts behind a chart frame and their publication: a chart
// frame (slide index and shape id) is followed to its chart part and the
// workbook the chart embeds, its chart model is read on demand, and an edit
// stores new chart (and workbook) bytes into a staged document, copying a
// part that something else still uses to a fresh name first.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "chart/data.h"
#include "chart/model.h"
#include "engine/document/error.h"
#include "engine/document/presentation_fwd.h"
#include "opc/package.h"

namespace kavlo::engine::charts {

inline constexpr std::string_view kPublishChartParts = "publish chart parts";
inline constexpr std::string_view kReplaceChartData = "replace chart data";

struct ChartFrameTarget {
  std::vector<std::uint64_t> shape_path;  // through groups to the frame
  std::string chart_relationship_id;
  std::string chart_part;
  // The frame is the chart choice of an mc:AlternateContent, which the
  // shape tree keeps as its source text: it can be read, not edited.
  bool in_alternate_content = false;
};

struct ChartPartLookup : ChartFrameTarget {
  std::string workbook_relationship_id;
  std::string workbook_part;
};

// One revision of a chart part and what the chart reads take from it, each
// read on first use and kept with the revision: the chart model, its data
// as the projection reads it, its type, its legend and its workbook
// reference. A part's bytes never change, so what was read of one buffer
// holds for as long as the buffer is the part's.
class ChartPartRead {
 public:
  struct Kept {
    std::mutex mutex;
    std::optional<chart::ChartResult<chart::ChartSpace>> space;
    std::optional<chart::ChartResult<chart::ChartSeriesView>> view;
    std::optional<chart::ChartResult<std::optional<int>>> type;
    std::optional<chart::ChartResult<chart::LegendState>> legend;
    std::optional<chart::ChartResult<std::optional<std::string>>> workbook_id;
  };
  ChartPartRead(base::SharedBytes bytes, std::string_view text, std::shared_ptr<Kept> kept)
      : bytes_(std::move(bytes)), text_(text), kept_(std::move(kept)) {}

  const base::SharedBytes& bytes() const { return bytes_; }
  std::string_view text() const { return text_; }
  const chart::ChartResult<chart::ChartSpace>& space() const;
  const chart::ChartResult<chart::ChartSeriesView>& view() const;
  const chart::ChartResult<std::optional<int>>& type() const;
  const chart::ChartResult<chart::LegendState>& legend() const;
  // The r:id of c:externalData, none without one.
  const chart::ChartResult<std::optional<std::string>>& workbook_id() const;
  // Keeps `space` as the model of these bytes, which it must have been
  // read from, unless one is kept already.
  void keep_space(chart::ChartSpace space) const;

 private:
  base::SharedBytes bytes_;
  std::string_view text_;  // the payload of bytes_
  std::shared_ptr<Kept> kept_;
};

// The read of the part's current bytes, with what earlier reads of the same
// buffer kept (in the document's part reads, for as long as the buffer and
// the document live). MissingPart when the part is gone.
std::expected<ChartPartRead, KavloError> chart_part_read(const Presentation& document, const std::string& part);

// The frame's chart part. Refusals are InvalidChartMutation under `label`.
std::expected<ChartFrameTarget, KavloError> find_chart_frame_part(const Presentation& document, std::size_t slide_index,
                                                                  std::uint32_t shape_id, std::string_view label);
// The same with the embedded workbook, every internal relationship of the
// chart part checked to reach a part.
std::expected<ChartPartLookup, KavloError> lookup_chart_part(const Presentation& document, std::size_t slide_index,
                                                             std::uint32_t shape_id, std::string_view label);
// The rest of lookup_chart_part for a frame found in `document`, whose
// chart part's c:externalData r:id (read from its bytes) is `workbook_id`.
std::expected<ChartPartLookup, KavloError> complete_chart_lookup(const Presentation& document, ChartFrameTarget frame,
                                                                 const std::optional<std::string>& workbook_id,
                                                                 std::string_view label);
// "chart has no physical owner" under `label` for a frame that cannot be
// edited where it stands.
std::expected<void, KavloError> require_editable_chart_frame(const ChartFrameTarget& frame, std::string_view label);
// The target part of the one relationship `id` of `source`, of type `type`.
std::expected<std::string, KavloError> require_unique_relationship(const opc::Package& package, std::string_view source,
                                                                   std::string_view id, std::string_view type,
                                                                   std::string_view label);
// The chart model of the frame's chart part, read now.
std::expected<chart::ChartSpace, KavloError> read_frame_chart(const Presentation& document, std::size_t slide_index,
                                                              std::uint32_t shape_id, std::string_view label);

// Internal relationships of the package that reach the part.
std::size_t count_part_references(const opc::Package& package, std::string_view part);

// Stores new chart bytes (and workbook bytes) for the frame into `document`,
// the edit's staged copy, changing it in place, and republishes it (written
// and read back) once. A refusal found before anything is stored leaves
// `document` unchanged; after a failed republication it is to be dropped.
std::expected<void, KavloError> publish_chart_parts(Presentation& document, std::size_t slide_index,
                                                    std::uint32_t shape_id, std::string chart_bytes,
                                                    std::optional<std::string> workbook_bytes);
// The same for a frame whose parts `found` has looked up in `document` as
// it is now, so the chart part is not read again. `chart_model`, when
// given, is the model `chart_bytes` read as: it is kept for the published
// part, whose next reads then take it up.
std::expected<void, KavloError> publish_looked_up_chart_parts(Presentation& document, std::size_t slide_index,
                                                              const ChartPartLookup& found, std::string chart_bytes,
                                                              std::optional<std::string> workbook_bytes,
                                                              std::optional<chart::ChartSpace> chart_model = std::nullopt);

}  // namespace kavlo::engine::charts
