// Inflation of many entries of one archive with one set of decoding tables.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include "base/bytes.h"
#include "opc/zip.h"

namespace kavlo::opc {

// The decoding tables one reading of many entries inflates with, made when
// first needed: a call that reads every entry of an archive makes them once
// instead of once an entry. Not shared between threads.
class EntryInflater {
 public:
  EntryInflater();
  ~EntryInflater();
  EntryInflater(const EntryInflater&) = delete;
  EntryInflater& operator=(const EntryInflater&) = delete;

  // As read_entry_data(data, max_bytes), with these tables.
  std::expected<base::SharedBytes, ZipReadError> read(const ZipEntryData& data, std::uint64_t max_bytes = kUnlimited);

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

}  // namespace kavlo::opc
