// Bodies refused at their root tag are refused alike by the one-pass and the
// general readings, whatever follows the root.
#include <gtest/gtest.h>

#include <string>

#include "dml/text/paragraph_pass.h"
#include "dml/text/text_body.h"
#include "text_test_util.h"

namespace kavlo::dml::text {
namespace body_root_refusal_test {
namespace {

using testing::kA;
using testing::kP;
using testing::outcome;

TEST(TextBodyRootRefusal, SameRefusalOnBothReadings) {
  const std::string rest = "<a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>x</a:t></a:r></a:p>";
  const std::string bad_rest = "<a:bodyPr/><a:p><a:r><a:t>\xff</a:t></a:r></a:p>";
  const std::string rows[] = {
      "<p:other>" + rest + "</p:other>",
      "<p:txBody/>",
      "<p:txBody xmlns:p=\"urn:not-presentation\">" + rest + "</p:txBody>",
      "<p:txBody xmlns:p=\"urn:not-presentation\">" + bad_rest + "</p:txBody>",
      "<p:txBody xmlns:p=\"http://purl.oclc.org/ooxml/presentationml/main\">" + rest + "</p:txBody>",
      "<p:txBody xmlns:p=\"urn:x\" xmlns:p=\"urn:y\">" + rest + "</p:txBody>",
      "<p:txBody a=\"1>" + rest + "</p:txBody>",
      "<p:tx\xff>" + rest + "</p:tx\xff>",
      "<p:txBody>" + bad_rest + "</p:txBody>",
      "<p:txBody>" + rest + "</p:txBody>",
      "<p:txBody>" + rest,
      // Refused by the one pass past the root (a name beyond ASCII), read by
      // the general reading.
      "<p:txBody><a:bodyPr/><a:lstStyle/><q:caf\xc3\xa9 xmlns:q=\"urn:q\"/></p:txBody>",
      "<p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r><a:extLst><q:\xc3\xa9 xmlns:q=\"urn:q\"/></a:extLst></a:p>"
      "</p:txBody>",
      "",
      "text only",
  };
  const Bindings contexts[] = {Bindings{}, Bindings({{"a", kA}, {"p", kP}}),
                               Bindings({NamespaceBinding{"p", "urn:elsewhere"}})};
  for (const std::string& text : rows)
    for (const Bindings& b : contexts) {
      SCOPED_TRACE(text);
      const ElementScope context = open_text_body_context(b);
      auto read = read_text_body(text, "txBody", context);
      auto general = read_text_body_general(text, "txBody", context);
      ASSERT_EQ(outcome(read), outcome(general));
      if (read) {
        EXPECT_TRUE(*read == *general);
      }
    }
}

}  // namespace
}  // namespace body_root_refusal_test
}  // namespace kavlo::dml::text
