#include "engine/deck/new_presentation.h"

#include <cstdio>
#include <ctime>

#include "base/propagate.h"
#include "engine/deck/document_properties.h"
#include "engine/document/load.h"

namespace kavlo::engine {

std::string w3cdtf_utc(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::expected<Presentation, KavloError> open_new_presentation(std::chrono::system_clock::time_point at) {
  KAVLO_TRY_ASSIGN(Presentation document, open_default_template());
  // The template is dated at a fixed time so that its bytes never change;
  // a deck made from it is dated when it is made.
  pml::CoreProperties dated;
  if (const pml::CoreProperties* core = core_properties_of(document)) dated = *core;
  const std::string now = w3cdtf_utc(at);
  dated.created = now;
  dated.modified = now;
  KAVLO_TRY(update_core_properties(document, dated));
  return document;
}

}  // namespace kavlo::engine
