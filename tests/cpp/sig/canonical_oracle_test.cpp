// Canonical forms checked against outside implementations: xmlsec1 (the
// digest it takes of a same-document reference with each canonicalization
// transform) and Python's xml.etree.ElementTree.canonicalize (C14N 2.0,
// which declares each namespace where it is first used, as exclusive
// canonicalization does, on whole documents without comments).
// Each check is skipped when its program is not installed.
#include <gtest/gtest.h>

#include "base/sha256.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "sig/canonical.h"
#include "sig/crypto.h"
#include "sig/names.h"
#include "sig/xml_tree.h"
#include "signing_material.h"

namespace kavlo::sig {
namespace {

namespace fs = std::filesystem;

// Asks the shell, since `command -v` is a shell builtin rather than a program; exit status 0 means
// the name was found. A test that gets false skips itself instead of failing.
bool have(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Returns only what the command writes to standard output and drops its exit status, so callers
// have to judge success from the text. A pipe that can't be opened gives an empty string, the same
// as a silent command.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "kavlo-c14n-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so it needs the writable buffer of `pattern`; the
    // resulting name is copied into path_ before that buffer goes away.
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path file(const std::string& name, const std::string& content) const {
    const fs::path p = path_ / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before another program is started on it. Binary mode keeps the bytes exactly as given.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

 private:
  fs::path path_;
};

// The element carrying xml:id="t", with its path.
ElementPath target_of(const XmlElement& root) {
  // The path holds plain pointers into the tree, root first, so the tree must outlive it.
  ElementPath path{&root};
  // Runs parallel to `path`: next[i] is the index of the child of path[i] to visit next. Both must
  // be pushed and popped together.
  std::vector<std::size_t> next{0};
  auto is_target = [](const XmlElement& e) {
    for (const XmlAttribute& a : e.attributes)
      if (a.namespace_uri == kXmlNamespace && a.local_name() == "id" && a.value == "t") return true;
    return false;
  };
  // The loop tests only children as it enters them, so the root needs its own check.
  if (is_target(root)) return path;
  while (!path.empty()) {
    const XmlElement* at = path.back();
    if (next.back() == at->children.size()) {
      path.pop_back();
      next.pop_back();
      continue;
    }
    // The index moves on before the descent, so that coming back to this element continues with
    // the following sibling.
    const XmlNode& child = at->children[next.back()++];
    if (child.kind != XmlNode::Kind::Element) continue;
    path.push_back(child.element.get());
    next.push_back(0);
    if (is_target(*child.element)) return path;
  }
  return {};
}

// Namespace cases: each document has one element with xml:id="t" inside a
// root whose last child is where the signature template goes.
const char* const kNamespaceCases[] = {
    R"(<r xmlns:a="urn:a" xmlns:b="urn:b"><a:x xml:id="t"><a:y/><b:z/></a:x><s/></r>)",
    R"(<r xmlns="urn:d"><x xml:id="t"><y xmlns=""/></x><s xmlns=""/></r>)",
    R"(<r><x xml:id="t" xmlns:u="urn:u" u:k="1" k="2"><y/></x><s/></r>)",
    R"(<r xmlns:p="urn:1"><p:x xml:id="t"><p:y xmlns:p="urn:2"/><p:z/></p:x><s/></r>)",
    R"(<r xmlns:a="urn:a"><x xml:id="t" a:v="&#10;&amp;&lt;&gt;&quot;'"><![CDATA[1<2]]>&amp;</x><s/></r>)",
    R"(<r xmlns="urn:d" xmlns:q="urn:q"><q:x xml:id="t"><y q:a="1" a="2"/></q:x><s xmlns=""/></r>)",
    R"(<r xml:lang="en"><x xml:id="t"><?pi  data?><y/></x><s/></r>)",
};

TEST(CanonicalizationOracle, Xmlsec1TakesTheSameDigests) {
  if (!have("xmlsec1")) GTEST_SKIP() << "xmlsec1 (Debian package xmlsec1) is not installed";
  TempFolder folder;
  const fs::path key = folder.file("key.pem", testing::rsa2048().key_pem);
  int index = 0;
  for (const char* document : kNamespaceCases) {
    // The two methods can give different digests for one document. In the last case the inclusive
    // form of x takes over xml:lang="en" from r, and the exclusive form doesn't.
    for (std::string_view method : {kExclusiveC14n, kInclusiveC14n}) {
      SCOPED_TRACE(std::string(document) + " " + std::string(method));
      std::string text = document;
      // Only the Transform varies with the method under test; SignedInfo keeps one fixed
      // canonicalization. DigestValue is left empty for xmlsec1 to fill in while signing.
      const std::string templ =
          "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
          "Algorithm=\"" + std::string(kInclusiveC14n) + "\"/><SignatureMethod Algorithm=\"" +
          std::string(kRsaSha256) + "\"/><Reference URI=\"#t\"><Transforms><Transform Algorithm=\"" +
          std::string(method) + "\"/></Transforms><DigestMethod Algorithm=\"" + std::string(kSha256) +
          "\"/><DigestValue></DigestValue></Reference></SignedInfo><SignatureValue/></Signature>";
      // Placing the template before the last closing tag makes it a sibling of the target, so the
      // digested subtree is the same one that is parsed below without a signature.
      text.insert(text.rfind("</r>"), templ);
      const fs::path file = folder.file("case" + std::to_string(index++) + ".xml", text);
      // Standard error is merged in so that a failed signing shows its message in the assertion
      // below.
      const std::string signed_text = run("xmlsec1 --sign --privkey-pem " + key.string() + " " + file.string() + " 2>&1");
      // The match refers into signed_text, which therefore has to stay alive until match[1] is
      // read. The pattern wants at least one character, so an unfilled DigestValue doesn't count.
      std::smatch match;
      ASSERT_TRUE(std::regex_search(signed_text, match, std::regex("<DigestValue>([^<]+)</DigestValue>"))) << signed_text;

      auto tree = parse_signature_xml(document);
      ASSERT_TRUE(tree);
      const ElementPath path = target_of(**tree);
      ASSERT_FALSE(path.empty());
      const std::string ours = canonicalize(path, *c14n_options_of(method));
      EXPECT_EQ(base64_encode(base::sha256_bytes(ours)), match[1].str()) << ours;
    }
  }
}

TEST(CanonicalizationOracle, PythonCanonicalizeAgreesOnWholeDocuments) {
  if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
  TempFolder folder;
  int index = 0;
  for (const char* document : kNamespaceCases) {
    SCOPED_TRACE(document);
    const fs::path file = folder.file("doc" + std::to_string(index++) + ".xml", document);
    // Standard error isn't captured here; if Python fails, the text is empty or cut short and the
    // comparison fails.
    const std::string theirs =
        run("python3 -c 'import sys, xml.etree.ElementTree as ET; "
            "sys.stdout.write(ET.canonicalize(from_file=sys.argv[1]))' " + file.string());
    auto tree = parse_signature_xml(document);
    ASSERT_TRUE(tree);
    // For the first case both sides should move the declarations down from r: xmlns:a is written
    // on a:x and xmlns:b on b:z, where each prefix is first used.
    EXPECT_EQ(canonicalize_element(**tree, {C14nMethod::Exclusive, false}), theirs);
  }
}

}  // namespace
}  // namespace kavlo::sig
