// Fuzz target for the chart reader and writer: any input either reads into
// the chart model or fails with a chart error; a model that reads and
// writes must read again from what was written and write the very same
// bytes. The workbook reference reader takes the same input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chart/readers.h"
#include "chart/external_data.h"
#include "chart/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavlo::chart;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)read_chart_external_data_id(input);
  auto model = read_chart_space(input);
  if (!model) {
    (void)model.error().message();
    return 0;
  }
  auto written = write_chart_space(*model);
  if (!written) return 0;
  auto again = read_chart_space(*written);
  if (!again) __builtin_trap();  // what we write must read again
  auto rewritten = write_chart_space(*again);
  if (!rewritten || *rewritten != *written) __builtin_trap();  // and write the same bytes
  return 0;
}
