/*
 * Keeps part models that can be reached by role or by part name. `roles_` leads from a role to its
 * part name or load error, and `entries_` from the name to the model's holder, so a lookup by role
 * takes two steps. Inserting, erasing and recording an error change both maps together.
 */
#include "engine/part_table.h"

namespace kavlo::engine {

PartTable::Entry& PartTable::Entry::operator=(const Entry& other) {
  // The copy is complete before it is moved in, so a copy that throws leaves this entry as it was.
  if (this != &other) *this = Entry(other);
  return *this;
}

bool PartTable::contains(std::string_view part_name) const { return entries_.find(part_name) != entries_.end(); }

const PartTable::Entry* PartTable::entry_of(RoleTag role) const {
  const std::string* name = name_of(role);
  if (name == nullptr) return nullptr;
  auto it = entries_.find(*name);
  return it == entries_.end() ? nullptr : &it->second;
}

PartTable::Entry* PartTable::entry_of(RoleTag role) {
  const std::string* name = name_of(role);
  if (name == nullptr) return nullptr;
  auto it = entries_.find(*name);
  return it == entries_.end() ? nullptr : &it->second;
}

const void* PartTable::model_of(RoleTag role) const {
  const Entry* entry = entry_of(role);
  return entry == nullptr ? nullptr : entry->holder->model();
}

void* PartTable::model_of(RoleTag role) {
  Entry* entry = entry_of(role);
  return entry == nullptr ? nullptr : entry->holder->model();
}

const void* PartTable::model_named(std::string_view part_name, RoleTag role) const {
  auto it = entries_.find(part_name);
  // Models leave here as untyped pointers, so a name held for another role gives null.
  if (it == entries_.end() || it->second.role != role) return nullptr;
  return it->second.holder->model();
}

const std::string* PartTable::name_of(RoleTag role) const {
  auto slot = roles_.find(role);
  // A role that has only a load error has an empty name and counts as unnamed.
  if (slot == roles_.end() || slot->second.part_name.empty()) return nullptr;
  return &slot->second.part_name;
}

void* PartTable::insert_entry(RoleTag role, std::string part_name, std::unique_ptr<AnyHolder> holder) {
  // A name belongs to one role. Checking before the erase leaves the table untouched on refusal.
  if (auto it = entries_.find(part_name); it != entries_.end() && it->second.role != role) return nullptr;
  erase_entry(role);
  auto [it, inserted] = entries_.insert_or_assign(part_name, Entry(role, std::move(holder)));
  RoleSlot& slot = roles_[role];
  slot.part_name = std::move(part_name);
  slot.load_error.reset();
  return it->second.holder->model();
}

void PartTable::erase_entry(RoleTag role) {
  auto slot = roles_.find(role);
  if (slot == roles_.end()) return;
  entries_.erase(slot->second.part_name);
  roles_.erase(slot);
}

bool PartTable::changed_of(RoleTag role) const {
  const Entry* entry = entry_of(role);
  return entry != nullptr && entry->changed;
}

void PartTable::set_changed_of(RoleTag role, bool changed) {
  if (Entry* entry = entry_of(role)) entry->changed = changed;
}

const KavloError* PartTable::error_of(RoleTag role) const {
  auto slot = roles_.find(role);
  return slot == roles_.end() ? nullptr : slot->second.load_error.get();
}

void PartTable::set_error_of(RoleTag role, std::shared_ptr<const KavloError> error) {
  // The model goes first, so a role holds a model or an error, not both; a null error just clears
  // the role.
  erase_entry(role);
  if (error) roles_[role].load_error = std::move(error);
}

}  // namespace kavlo::engine
