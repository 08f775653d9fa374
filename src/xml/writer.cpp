#include "xml/writer.h"

namespace kavlo::xml {

void append_escaped(std::string& out, std::string_view text, unsigned extra) {
  const bool quotes = (extra & kEscapeQuotes) != 0;
  const bool carriage_return = (extra & kEscapeCarriageReturn) != 0;
  const bool tab_and_line_feed = (extra & kEscapeTabAndLineFeed) != 0;
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* rep = nullptr;
    switch (text[i]) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': if (quotes) rep = "&quot;"; break;
      case '\'': if (quotes) rep = "&apos;"; break;
      case '\r': if (carriage_return) rep = "&#13;"; break;
      case '\t': if (tab_and_line_feed) rep = "&#9;"; break;
      case '\n': if (tab_and_line_feed) rep = "&#10;"; break;
      default: break;
    }
    if (rep == nullptr) continue;
    out.append(text.substr(run, i - run));
    out.append(rep);
    run = i + 1;
  }
  out.append(text.substr(run));
}

std::string escaped(std::string_view text, unsigned extra) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, extra);
  return out;
}

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  append_attribute_escaped(out, value);
  out.push_back('"');
}

void append_end_tag(std::string& out, std::string_view name) {
  out.append("</");
  out.append(name);
  out.push_back('>');
}

void XmlWriter::declaration_standalone() {
  out_.append("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n");
}

void XmlWriter::open_start(std::string_view name) {
  out_.push_back('<');
  out_.append(name);
}

void XmlWriter::attribute(std::string_view name, std::string_view value) { append_attribute(out_, name, value); }

}  // namespace kavlo::xml
