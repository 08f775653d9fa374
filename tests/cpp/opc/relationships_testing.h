// Texts and helpers shared by the relationship tests.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>

#include "opc/relationships.h"

namespace relationships_testing {

using namespace kavlo::opc;

inline const std::string kNs = "http://schemas.openxmlformats.org/package/2006/relationships";
inline const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
// Built from kNs, so it has to stay below that definition. It is an opening tag only; a test adds
// its elements and the closing tag itself.
inline const std::string kRoot = "<Relationships xmlns=\"" + kNs + "\">";
inline constexpr const char* kInvalid = "invalid relationship XML";

// One Relationship element with a placeholder type and target.
inline std::string rel(const std::string& id, const std::string& more = "") {
  // The text in more lands inside the tag after Target, so it must bring its own leading space.
  // Nothing is escaped.
  return "<Relationship Id=\"" + id + "\" Type=\"t\" Target=\"x\"" + more + "/>";
}

inline Relationship R(std::string id, std::string type, std::string target,
                      std::optional<std::string> mode = std::nullopt) {
  return Relationship{std::move(id), std::move(type), std::move(target), std::move(mode)};
}

inline RelationshipSet must_read(const std::string& text) {
  // A failed read is recorded without stopping the test. The caller goes on with an empty set, so
  // its later checks may fail as well.
  auto r = read_relationships_xml(kavlo::base::SharedBytes(text));
  if (!r) {
    ADD_FAILURE() << "read failed: " << r.error().message();
    return RelationshipSet{};
  }
  return std::move(*r);
}

template <class T>
std::string outcome(const std::expected<T, OpcError>& r) {
  return r ? std::string("ok") : r.error().message();
}

}  // namespace relationships_testing
