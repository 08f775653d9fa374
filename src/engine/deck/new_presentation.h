// A new deck: the embedded default template, dated now.
#pragma once
#include <chrono>
#include <expected>
#include <string>

#include "engine/document/error.h"
#include "engine/document/presentation.h"

namespace kavlo::engine {

// The W3CDTF text of `at` in UTC to the second ("2026-03-01T09:30:00Z"),
// the form the core properties store dates in.
std::string w3cdtf_utc(std::chrono::system_clock::time_point at);

// The default template deck with `at` as its created and modified dates.
std::expected<Presentation, KavloError> open_new_presentation(
    std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

}  // namespace kavlo::engine
