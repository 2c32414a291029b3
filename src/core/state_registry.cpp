/*
 * Out-of-line error paths of the registry: a duplicate registration becomes a failure, and a
 * lookup of an unmanaged type prints its name and aborts.
 */
#include "core/state_registry.h"

#include <cstdio>
#include <cstdlib>

namespace sorelvian {

Failure StateRegistry::already_managed(std::string_view name) {
  return fail("state for type '" + std::string(name) + "' is already being managed");
}

void StateRegistry::missing(std::string_view name) {
  std::fprintf(stderr, "state not managed for type '%.*s'\n", static_cast<int>(name.size()),
               name.data());
  std::abort();
}

}  // namespace sorelvian
