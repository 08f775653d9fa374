/*
 * Turns a document's properties and its 16-byte identifier into the two metadata forms a PDF
 * carries: the XMP packet and the Info dictionary. Both builders take absent properties as
 * optional and pass dates through the same parser, which returns the PDF and the XMP spelling
 * together, so the two forms state the same moment. A date the parser refuses is left out of both.
 * The profile and the tagging flags decide how much is written and when a fallback title stands
 * in. Nothing is kept between calls.
 */
#include "pdf/metadata.h"

#include <cctype>

#include "pdf/names.h"
#include "pml/names.h"
#include "xml/writer.h"

namespace kavlo::pdf::detail {

// Hyphens go before bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 grouping, 36 characters in all.
// Bytes past the sixteenth are ignored and a shorter id is filled up with zero bytes, so the
// result has the same length for any input. A byte 0xA7 comes out as "a7".
std::string format_uuid(std::string_view id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    const unsigned char c = i < id.size() ? static_cast<unsigned char>(id[i]) : 0;
    s += kHex[c >> 4];
    s += kHex[c & 15];
  }
  return s;
}

// The adjacent literals join into one with static storage, so the returned view stays valid for
// the whole run.
std::string_view producer_name() { return "kavlo " KAVLO_VERSION_TEXT; }

// Accepts a year, year-month, full date, or full date with time and zone, and refuses trailing
// text. Parts left out fall back to January, the 1st and midnight. "2024-03-05T14:07:09-05:30"
// gives "D:20240305140709-05'30'" for PDF and the same text back for XMP; "2024" gives
// "D:20240101000000" and "2024-01-01".
std::optional<MetadataDate> parse_metadata_date(std::string_view text) {
  std::size_t at = 0;
  // `count` digits as a number, or -1.
  auto digits = [&](std::size_t count) {
    // The position moves only once all digits have been read; a failed call leaves it where it
    // was.
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text[at + i];
      if (c < '0' || c > '9') return -1;
      value = value * 10 + (c - '0');
    }
    at += count;
    return value;
  };
  auto take = [&](char c) {
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  };
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool has_time = false;
  std::optional<int> zone;  // minutes east of UTC
  const int year = digits(4);
  if (year < 0) return std::nullopt;
  if (take('-')) {
    // The lower bound also catches the -1 of a failed read; hours, minutes and seconds, where 0 is
    // valid, test for below 0 instead.
    if ((month = digits(2)) < 1 || month > 12) return std::nullopt;
    if (take('-')) {
      static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      if ((day = digits(2)) < 1 || day > kDays[month - 1]) return std::nullopt;
      if (take('T')) {
        has_time = true;
        if ((hour = digits(2)) < 0 || hour > 23 || !take(':') || (minute = digits(2)) < 0 || minute > 59)
          return std::nullopt;
        if (take(':')) {
          if ((second = digits(2)) < 0 || second > 59) return std::nullopt;
          if (take('.')) {
            // A fraction needs at least one digit but its value is dropped, as neither output
            // carries it.
            const std::size_t start = at;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
            if (at == start) return std::nullopt;
          }
        }
        if (take('Z')) {
          zone = 0;
        } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
          const int sign = text[at++] == '-' ? -1 : 1;
          const int zh = digits(2);
          if (zh < 0 || zh > 23 || !take(':')) return std::nullopt;
          const int zm = digits(2);
          if (zm < 0 || zm > 59) return std::nullopt;
          // The sign covers hours and minutes together: "-05:30" becomes -(5 * 60 + 30) = -330.
          zone = sign * (zh * 60 + zm);
        } else {
          return std::nullopt;  // a time needs its zone
        }
      }
    }
  }
  if (at != text.size()) return std::nullopt;
  auto two = [](int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
  };
  std::string year_text = std::to_string(year);
  // The year was read from exactly four digits, so its text is at most four long and the
  // subtraction cannot wrap; year 33 becomes "0033".
  year_text.insert(0, 4 - year_text.size(), '0');
  MetadataDate out;
  out.pdf = "D:" + year_text + two(month) + two(day) + two(hour) + two(minute) + two(second);
  out.xmp = year_text + "-" + two(month) + "-" + two(day);
  if (has_time) {
    out.xmp += "T" + two(hour) + ":" + two(minute) + ":" + two(second);
    // Reading the zone is sound here: a time without one has already been refused. An offset of
    // "+00:00" or "-00:00" is written as Z too.
    if (*zone == 0) {
      out.pdf += "Z";
      out.xmp += "Z";
    } else {
      const char sign = *zone < 0 ? '-' : '+';
      // Divided as a positive number, so that the remainder carries no sign of its own: -330 gives
      // 05 and 30 after the "-".
      const int z = *zone < 0 ? -*zone : *zone;
      out.pdf += std::string(1, sign) + two(z / 60) + "'" + two(z % 60) + "'";
      out.xmp += std::string(1, sign) + two(z / 60) + ":" + two(z % 60);
    }
  }
  return out;
}

namespace {
constexpr std::string_view kPacketBegin = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
constexpr std::string_view kMeta = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
constexpr std::string_view kDc = pml::kDublinCoreNamespace;
constexpr std::string_view kPdfUaId = kPdfuaIdNamespace;

// Quotes without escaping, so it suits only fixed namespace names; document text goes through
// xml::escaped.
std::string q(std::string_view uri) { return "\"" + std::string(uri) + "\""; }
}  // namespace

// The plain profile returns early with just the title and the PDF/UA part, whatever `ua` and
// `id16` hold. The other profiles add the remaining properties, the PDF/A part and the
// identifiers.
std::string build_xmp_packet(const std::optional<scene::DocumentInfo>& info, PdfProfile profile, bool ua,
                             std::string_view id16) {
  // Stands in when there is no info, so the code below can test single fields; it must outlive the
  // reference bound to it.
  const scene::DocumentInfo empty;
  const scene::DocumentInfo& i = info ? *info : empty;
  const std::string title = i.title ? xml::escaped(*i.title, xml::kEscapeQuotes) : std::string("Untitled document");
  std::string s(kPacketBegin);
  s += kMeta;
  s += "<rdf:RDF xmlns:rdf=" + q(kRdfNamespace) + ">\n";
  if (profile == PdfProfile::Plain) {
    s += "<rdf:Description rdf:about=\"\" xmlns:dc=\"";
    s += kDc;
    s += "\" xmlns:pdfuaid=\"";
    s += kPdfUaId;
    s += "\">\n";
    s += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title + "</rdf:li></rdf:Alt></dc:title>\n";
    s += "<pdfuaid:part>1</pdfuaid:part>\n";
    s += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return s;
  }
  s += "<rdf:Description rdf:about=\"\" xmlns:dc=\"";
  s += kDc;
  s += "\" xmlns:xmp=" + q(kXmpBasicNamespace) + " xmlns:pdf=" + q(kAdobePdfNamespace) +
       " xmlns:xmpMM=" + q(kXmpMediaManagementNamespace) + " xmlns:pdfaid=" + q(kPdfaIdNamespace) +
       " xmlns:pdfuaid=\"";
  s += kPdfUaId;
  s += "\">\n";
  s += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title + "</rdf:li></rdf:Alt></dc:title>\n";
  if (i.author) s += "<dc:creator><rdf:Seq><rdf:li>" + xml::escaped(*i.author, xml::kEscapeQuotes) + "</rdf:li></rdf:Seq></dc:creator>\n";
  if (i.subject)
    s += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xml::escaped(*i.subject, xml::kEscapeQuotes) +
         "</rdf:li></rdf:Alt></dc:description>\n";
  if (i.keywords) s += "<pdf:Keywords>" + xml::escaped(*i.keywords, xml::kEscapeQuotes) + "</pdf:Keywords>\n";
  s += "<xmp:CreatorTool>" + (i.creator ? xml::escaped(*i.creator, xml::kEscapeQuotes) : std::string(producer_name())) +
       "</xmp:CreatorTool>\n";
  // The parsed date consists of digits and fixed punctuation, so it needs no escaping.
  if (const auto created = i.created ? parse_metadata_date(*i.created) : std::nullopt)
    s += "<xmp:CreateDate>" + created->xmp + "</xmp:CreateDate>\n";
  if (const auto modified = i.modified ? parse_metadata_date(*i.modified) : std::nullopt)
    s += "<xmp:ModifyDate>" + modified->xmp + "</xmp:ModifyDate>\n";
  s += "<pdf:Producer>" + std::string(producer_name()) + "</pdf:Producer>\n";
  s += std::string("<pdfaid:part>") + (profile == PdfProfile::Pdfa3b ? "3" : "2") + "</pdfaid:part>\n";
  s += "<pdfaid:conformance>B</pdfaid:conformance>\n";
  if (ua) s += "<pdfuaid:part>1</pdfuaid:part>\n";
  const std::string uuid = "uuid:" + format_uuid(id16);
  s += "<xmpMM:DocumentID>" + uuid + "</xmpMM:DocumentID>\n";
  s += "<xmpMM:InstanceID>" + uuid + "</xmpMM:InstanceID>";
  s += "\n</rdf:Description>\n";
  // PDF/A allows properties outside its predefined schemas only when the packet describes them,
  // hence this description of the pdfuaid part written above.
  if (ua) {
    s += "\n<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=" + q(kPdfaExtensionNamespace) +
         " xmlns:pdfaSchema=" + q(kPdfaSchemaNamespace) + " xmlns:pdfaProperty=" + q(kPdfaPropertyNamespace) +
         ">\n"
         "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">\n"
         "<pdfaSchema:schema>PDF/UA identification schema</pdfaSchema:schema>\n"
         "<pdfaSchema:namespaceURI>";
    s += kPdfUaId;
    s += "</pdfaSchema:namespaceURI>\n"
         "<pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>\n"
         "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\">\n"
         "<pdfaProperty:name>part</pdfaProperty:name>\n"
         "<pdfaProperty:valueType>Integer</pdfaProperty:valueType>\n"
         "<pdfaProperty:category>internal</pdfaProperty:category>\n"
         "<pdfaProperty:description>PDF/UA version identifier</pdfaProperty:description>\n"
         "</rdf:li></rdf:Seq></pdfaSchema:property>\n"
         "</rdf:li></rdf:Bag></pdfaExtension:schemas>\n"
         "</rdf:Description>";
  }
  s += "\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
  return s;
}

// None only for a plain, untagged file without info. A tagged or PDF/A file gets a title in any
// case, with the same fallback text as the XMP packet. A title that is set but empty is kept,
// since the fallback covers only an absent one.
std::optional<Dict> document_info_dict(const std::optional<scene::DocumentInfo>& info, PdfProfile profile,
                                       bool tagged) {
  const bool plain_untagged = profile == PdfProfile::Plain && !tagged;
  Dict d;
  if (!info) {
    if (plain_untagged) return std::nullopt;
    d.add("Title", text_string("Untitled document")).add("Producer", text_string(producer_name()));
    return d;
  }
  if (info->title) {
    d.add("Title", text_string(*info->title));
  } else if (!plain_untagged) {
    d.add("Title", text_string("Untitled document"));
  }
  if (info->author) d.add("Author", text_string(*info->author));
  if (info->subject) d.add("Subject", text_string(*info->subject));
  if (info->keywords) d.add("Keywords", text_string(*info->keywords));
  if (info->creator) d.add("Creator", text_string(*info->creator));
  d.add("Producer", text_string(producer_name()));
  if (const auto created = info->created ? parse_metadata_date(*info->created) : std::nullopt)
    d.add("CreationDate", literal_string(created->pdf));
  if (const auto modified = info->modified ? parse_metadata_date(*info->modified) : std::nullopt)
    d.add("ModDate", literal_string(modified->pdf));
  return d;
}

}  // namespace kavlo::pdf::detail
