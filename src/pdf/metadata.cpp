#include "pdf/metadata.h"

#include "pdf/names.h"
#include "pml/names.h"

namespace kavlo::pdf::detail {

std::string escape_metadata_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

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

namespace {
constexpr std::string_view kPacketBegin = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
constexpr std::string_view kMeta = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
constexpr std::string_view kDc = pml::kDublinCoreNamespace;
constexpr std::string_view kPdfUaId = kPdfuaIdNamespace;

std::string q(std::string_view uri) { return "\"" + std::string(uri) + "\""; }
}  // namespace

std::string build_xmp_packet(const std::optional<scene::DocumentInfo>& info, PdfProfile profile, bool ua,
                             std::string_view id16) {
  const scene::DocumentInfo empty;
  const scene::DocumentInfo& i = info ? *info : empty;
  const std::string title = i.title ? escape_metadata_text(*i.title) : std::string("Untitled document");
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
  if (i.author) s += "<dc:creator><rdf:Seq><rdf:li>" + escape_metadata_text(*i.author) + "</rdf:li></rdf:Seq></dc:creator>\n";
  if (i.subject)
    s += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + escape_metadata_text(*i.subject) +
         "</rdf:li></rdf:Alt></dc:description>\n";
  if (i.keywords) s += "<pdf:Keywords>" + escape_metadata_text(*i.keywords) + "</pdf:Keywords>\n";
  s += "<xmp:CreatorTool>" + (i.creator ? escape_metadata_text(*i.creator) : std::string("quend-pdf")) +
       "</xmp:CreatorTool>\n";
  s += "<pdf:Producer>quend-pdf</pdf:Producer>\n";
  s += std::string("<pdfaid:part>") + (profile == PdfProfile::Pdfa3b ? "3" : "2") + "</pdfaid:part>\n";
  s += "<pdfaid:conformance>B</pdfaid:conformance>\n";
  if (ua) s += "<pdfuaid:part>1</pdfuaid:part>\n";
  const std::string uuid = "uuid:" + format_uuid(id16);
  s += "<xmpMM:DocumentID>" + uuid + "</xmpMM:DocumentID>\n";
  s += "<xmpMM:InstanceID>" + uuid + "</xmpMM:InstanceID>";
  s += "\n</rdf:Description>\n";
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

std::optional<Dict> document_info_dict(const std::optional<scene::DocumentInfo>& info, PdfProfile profile,
                                       bool tagged) {
  const bool plain_untagged = profile == PdfProfile::Plain && !tagged;
  Dict d;
  if (!info) {
    if (plain_untagged) return std::nullopt;
    d.add("Title", text_string("Untitled document")).add("Producer", text_string("quend-pdf"));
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
  d.add("Producer", text_string("quend-pdf"));
  return d;
}

}  // namespace kavlo::pdf::detail
