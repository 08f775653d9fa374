// Small chart workbooks made in the tests: a package of the usual parts
// around the worksheet, styles and tables a test gives.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "opc/zip.h"
#include "xlsx/error.h"

namespace kavlo::xlsx::testing {

inline constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// "ok", or the display text of the error.
template <class T>
std::string outcome(const std::expected<T, WorkbookError>& result) {
  return result ? "ok" : result.error().message();
}

// A worksheet with the main namespace as its default: `<worksheet
// xmlns="..."><sheetData>` + rows + `</sheetData>` + tail + `</worksheet>`.
inline std::string worksheet(std::string_view rows, std::string_view tail = {}) {
  return "<worksheet xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" + std::string(kRel) + "\"><sheetData>" +
         std::string(rows) + "</sheetData>" + std::string(tail) + "</worksheet>";
}

struct Entry {
  std::string name;
  std::string bytes;
};

inline std::string zip_of(const std::vector<Entry>& entries) {
  opc::ZipWriter writer;
  for (const Entry& e : entries) (void)writer.add(e.name, e.bytes);
  return writer.finish();
}

inline std::string relationships(const std::vector<std::pair<std::string, std::string>>& id_type_target) {
  std::string out = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& [id, rest] : id_type_target) {
    const std::size_t bar = rest.find('|');
    out += "<Relationship Id=\"" + id + "\" Type=\"" + std::string(kRel) + "/" + rest.substr(0, bar) + "\" Target=\"" +
           rest.substr(bar + 1) + "\"/>";
  }
  return out + "</Relationships>";
}

inline const std::string kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";

// A workbook of the sheets (name, worksheet text) in order, each at
// xl/worksheets/sheetN.xml; `extra` adds entries (styles, tables, their
// relationships) and `workbook_rels_extra` relationships of the workbook part.
struct WorkbookSpec {
  std::vector<std::pair<std::string, std::string>> sheets;
  std::vector<Entry> extra;
  std::vector<std::pair<std::string, std::string>> workbook_rels_extra;
};

inline std::string workbook_package(const WorkbookSpec& spec) {
  std::string book = "<workbook xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" + std::string(kRel) + "\"><sheets>";
  std::vector<std::pair<std::string, std::string>> rels;
  std::vector<Entry> entries{{"[Content_Types].xml", kContentTypes},
                             {"_rels/.rels", relationships({{"rId1", "officeDocument|xl/workbook.xml"}})}};
  for (std::size_t i = 0; i < spec.sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    book += "<sheet name=\"" + spec.sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels.emplace_back("rId" + n, "worksheet|worksheets/sheet" + n + ".xml");
    entries.push_back({"xl/worksheets/sheet" + n + ".xml", spec.sheets[i].second});
  }
  book += "</sheets></workbook>";
  for (const auto& r : spec.workbook_rels_extra) rels.push_back(r);
  entries.push_back({"xl/workbook.xml", book});
  entries.push_back({"xl/_rels/workbook.xml.rels", relationships(rels)});
  for (const Entry& e : spec.extra) entries.push_back(e);
  return zip_of(entries);
}

inline base::SharedBytes shared(std::string bytes) { return base::SharedBytes(std::move(bytes)); }

}  // namespace kavlo::xlsx::testing
