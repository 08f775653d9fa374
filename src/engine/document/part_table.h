// `PartTable`: the parts a document models once each, keyed by part name.
//
// Every entry holds one typed model behind its copy-on-write handle
// (`SharedModel`) and the flag that says an edit changed it. An entry plays
// a role: a small type naming the model its part reads to, such as
// `NotesMasterPart` (engine/document/part_roles.h). Lookups go by part name or by
// role, each through a hash index. A role with no part may keep the error
// that loading its part gave instead.
//
// Copying a table shares its entries: staging an edit copies one pointer,
// and the copy makes its own entries (handles, never models) only when it
// is changed or asked for a model to change; an edit through `get_or_null`
// then copies only the model it changes.
// A new kind of part adds a role, not a field of the document.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/string_hash.h"
#include "engine/document/shared_model.h"

namespace kavlo::engine {

struct KavloError;

// The model type a role's part reads to.
template <class Role>
using RoleModel = typename Role::Model;

class PartTable {
 public:
  // The model of the part that plays `Role`, or null.
  template <class Role>
  const SharedModel<RoleModel<Role>>* get_or_null() const {
    return static_cast<const SharedModel<RoleModel<Role>>*>(model_of(tag<Role>()));
  }
  template <class Role>
  SharedModel<RoleModel<Role>>* get_or_null() {
    return static_cast<SharedModel<RoleModel<Role>>*>(model_of(tag<Role>()));
  }
  // The model of part `part_name` when that part plays `Role`, or null.
  template <class Role>
  const SharedModel<RoleModel<Role>>* find(std::string_view part_name) const {
    return static_cast<const SharedModel<RoleModel<Role>>*>(model_named(part_name, tag<Role>()));
  }
  // The name of the part that plays `Role`, or null.
  template <class Role>
  const std::string* part_name() const {
    return name_of(tag<Role>());
  }

  // Gives `Role` to part `part_name` with `model`, unchanged. A part the
  // role had before leaves the table. Null, with nothing done, when another
  // role already holds that part name.
  template <class Role>
  SharedModel<RoleModel<Role>>* insert(std::string part_name, SharedModel<RoleModel<Role>> model) {
    return static_cast<SharedModel<RoleModel<Role>>*>(
        insert_entry(tag<Role>(), std::move(part_name), std::make_unique<Holder<RoleModel<Role>>>(std::move(model))));
  }
  // Takes the part of `Role` out of the table, with its flag.
  template <class Role>
  void erase() {
    erase_entry(tag<Role>());
  }

  // Whether an edit changed the model of `Role`; false without one.
  template <class Role>
  bool changed() const {
    return changed_of(tag<Role>());
  }
  // Flags the model of `Role` as changed; without a model it does nothing.
  template <class Role>
  void set_changed(bool changed = true) {
    set_changed_of(tag<Role>(), changed);
  }

  // The error loading the part of `Role` gave, kept in place of a model.
  template <class Role>
  const KavloError* load_error() const {
    return error_of(tag<Role>());
  }
  template <class Role>
  void set_load_error(std::shared_ptr<const KavloError> error) {
    set_error_of(tag<Role>(), std::move(error));
  }

  bool contains(std::string_view part_name) const;
  std::size_t size() const { return view().entries.size(); }

 private:
  // Identifies a role: the address of a variable each role type has.
  using RoleTag = const void*;
  template <class Role>
  static constexpr char kRoleTag = 0;
  template <class Role>
  static RoleTag tag() {
    return &kRoleTag<Role>;
  }

  // A model of any type; copying an entry copies its handle.
  struct AnyHolder {
    virtual ~AnyHolder() = default;
    virtual std::unique_ptr<AnyHolder> clone() const = 0;
    virtual void* model() = 0;
  };
  template <class T>
  struct Holder final : AnyHolder {
    explicit Holder(SharedModel<T> m) : held(std::move(m)) {}
    std::unique_ptr<AnyHolder> clone() const override { return std::make_unique<Holder>(held); }
    void* model() override { return &held; }
    SharedModel<T> held;
  };

  struct Entry {
    Entry(RoleTag r, std::unique_ptr<AnyHolder> m) : role(r), holder(std::move(m)) {}
    Entry(const Entry& other) : role(other.role), holder(other.holder->clone()), changed(other.changed) {}
    Entry& operator=(const Entry& other);
    Entry(Entry&&) noexcept = default;
    Entry& operator=(Entry&&) noexcept = default;
    RoleTag role;
    std::unique_ptr<AnyHolder> holder;
    bool changed = false;
  };
  // What the table knows of a role: its part's name, or the error that
  // loading the part gave.
  struct RoleSlot {
    std::string part_name;
    std::shared_ptr<const KavloError> load_error;
  };

  const Entry* entry_of(RoleTag role) const;
  Entry* entry_of(RoleTag role);
  const void* model_of(RoleTag role) const;
  void* model_of(RoleTag role);
  const void* model_named(std::string_view part_name, RoleTag role) const;
  const std::string* name_of(RoleTag role) const;
  void* insert_entry(RoleTag role, std::string part_name, std::unique_ptr<AnyHolder> holder);
  void erase_entry(RoleTag role);
  bool changed_of(RoleTag role) const;
  void set_changed_of(RoleTag role, bool changed);
  const KavloError* error_of(RoleTag role) const;
  void set_error_of(RoleTag role, std::shared_ptr<const KavloError> error);

  struct State {
    std::unordered_map<std::string, Entry, base::StringHash, std::equal_to<>> entries;
    std::unordered_map<RoleTag, RoleSlot> roles;
  };
  // The entries to read: this table's, or an empty set.
  const State& view() const;
  // The entries to change: this table's own, copied first when another
  // table shares them.
  State& own();

  // Shared between copies until one of them changes; null when empty.
  std::shared_ptr<State> state_;
};

}  // namespace kavlo::engine
