/*
 * Keeps two hash maps in one shared state: entries by part name, and role slots that lead to an
 * entry's name or hold a load error. Reads go through `view` and copy nothing; changes go through
 * `own`, which first detaches a state that other tables share. Because `own` may replace the
 * state, an iterator or pointer taken from `view` must not be used to change entries afterwards.
 */
#include "engine/document/part_table.h"

#include <atomic>
#include <utility>

namespace kavlo::engine {

PartTable::Entry& PartTable::Entry::operator=(const Entry& other) {
  // The holder is cloned into a temporary and then moved in, so the old holder is kept if cloning
  // throws.
  if (this != &other) *this = Entry(other);
  return *this;
}

const PartTable::State& PartTable::view() const {
  // Never deleted, so a table read during static destruction still finds it.
  static const State& empty = *new State();
  return state_ ? *state_ : empty;
}

PartTable::State& PartTable::own() {
  if (!state_) {
    state_ = std::make_shared<State>();
  } else if (state_.use_count() != 1) {
    state_ = std::make_shared<State>(*state_);
  } else {
    // The last other holder let go with a release; what it did with the
    // entries happens before this table changes them.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *state_;
}

bool PartTable::contains(std::string_view part_name) const {
  const auto& entries = view().entries;
  return entries.find(part_name) != entries.end();
}

const PartTable::Entry* PartTable::entry_of(RoleTag role) const {
  const std::string* name = name_of(role);
  if (name == nullptr) return nullptr;
  const auto& entries = view().entries;
  auto it = entries.find(*name);
  return it == entries.end() ? nullptr : &it->second;
}

PartTable::Entry* PartTable::entry_of(RoleTag role) {
  // Asked through `view` first, so that a role without a part does not make the table copy shared
  // entries.
  if (name_of(role) == nullptr) return nullptr;
  auto& entries = own().entries;
  // The name again: `own` may have given this table entries of its own.
  auto it = entries.find(*name_of(role));
  return it == entries.end() ? nullptr : &it->second;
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
  const auto& entries = view().entries;
  auto it = entries.find(part_name);
  if (it == entries.end() || it->second.role != role) return nullptr;
  return it->second.holder->model();
}

const std::string* PartTable::name_of(RoleTag role) const {
  const auto& roles = view().roles;
  auto slot = roles.find(role);
  // A slot that holds only a load error has an empty name and counts as having no part.
  if (slot == roles.end() || slot->second.part_name.empty()) return nullptr;
  return &slot->second.part_name;
}

void* PartTable::insert_entry(RoleTag role, std::string part_name, std::unique_ptr<AnyHolder> holder) {
  // Comes before `erase_entry`, so a refused insert leaves the role's earlier part in place. The
  // same role may take its own name again, which replaces the model.
  if (auto it = view().entries.find(part_name); it != view().entries.end() && it->second.role != role) return nullptr;
  erase_entry(role);
  State& state = own();
  // The name is copied here because the slot takes the original below.
  auto [it, inserted] = state.entries.insert_or_assign(part_name, Entry(role, std::move(holder)));
  RoleSlot& slot = state.roles[role];
  slot.part_name = std::move(part_name);
  slot.load_error.reset();
  return it->second.holder->model();
}

void PartTable::erase_entry(RoleTag role) {
  if (const auto& roles = view().roles; roles.find(role) == roles.end()) return;
  State& state = own();
  auto slot = state.roles.find(role);
  // The entry goes first, since its name is read from the slot that the next line destroys.
  state.entries.erase(slot->second.part_name);
  state.roles.erase(slot);
}

bool PartTable::changed_of(RoleTag role) const {
  const Entry* entry = entry_of(role);
  return entry != nullptr && entry->changed;
}

void PartTable::set_changed_of(RoleTag role, bool changed) {
  // A flag that already reads so leaves shared entries shared.
  const Entry* seen = std::as_const(*this).entry_of(role);
  if (seen == nullptr || seen->changed == changed) return;
  // Looked up again for writing, since `seen` may point into entries still shared with another
  // table.
  if (Entry* entry = entry_of(role)) entry->changed = changed;
}

const KavloError* PartTable::error_of(RoleTag role) const {
  const auto& roles = view().roles;
  auto slot = roles.find(role);
  return slot == roles.end() ? nullptr : slot->second.load_error.get();
}

void PartTable::set_error_of(RoleTag role, std::shared_ptr<const KavloError> error) {
  erase_entry(role);
  // The role's model, flag and earlier error are gone by now, so a null error simply leaves the
  // role empty.
  if (error) own().roles[role].load_error = std::move(error);
}

}  // namespace kavlo::engine
