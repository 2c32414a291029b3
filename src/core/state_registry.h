#pragma once

// The shell's state registry: one value per type, owned from registration until the process
// ends; commands look values up by type and get shared references.

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>

#include "support/result.h"

namespace sorelvian {

// The qualified name of T as the compiler spells it ("sorelvian::ServerToken").
template <class T>
constexpr std::string_view type_name() {
  std::string_view pretty = __PRETTY_FUNCTION__;
  auto start = pretty.find("T = ") + 4;
  auto end = pretty.find_first_of(";]", start);
  return pretty.substr(start, end - start);
}

class StateRegistry {
 public:
  // Refuses a second value of a type already registered.
  template <class T>
  Result<void> manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), std::move(value));
    if (!inserted) return already_managed(type_name<T>());
    return {};
  }

  // The registered value, or null when no value of T was registered.
  template <class T>
  std::shared_ptr<T> find() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  // The registered value; asking for a type nobody registered is a programming error.
  template <class T>
  T& get() const {
    auto value = find<T>();
    if (!value) missing(type_name<T>());
    return *value;
  }

 private:
  static Failure already_managed(std::string_view name);
  [[noreturn]] static void missing(std::string_view name);

  mutable std::mutex mutex_;
  std::map<std::type_index, std::any> values_;
};

}  // namespace sorelvian
