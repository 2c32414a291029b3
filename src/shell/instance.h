#pragma once

// One program per user, as desktop programs are: the first start holds the application
// folder's lock (platform/instance_lock.h) and tells there how it is reached on the session
// bus; a second start with the same folder asks it to bring its window to the front and ends,
// before it has touched anything.
//
// The lock decides, not a bus name: two homes may share one session bus (test suites run side
// by side do), and each is a program of its own. So the application never claims its
// identifier as a bus name (GtkApplication runs non-unique); it is reached at its connection's
// own unique name, which no other program can hold.

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/instance_lock.h"

namespace sorelvian {

struct InstanceClaim {
  // Held by the first start for as long as it runs; absent when the folder could not give one
  // (the program then runs without it).
  std::optional<InstanceLock> lock;
  // Another program of the folder runs: this start ends.
  bool other_runs = false;
};

// Takes the folder's lock or, when another program holds it, has that one present its window
// through org.freedesktop.Application.Activate. When the other cannot be reached (no session
// bus, another bus) the lock alone decides. A holder that ends meanwhile leaves the lock to this
// start. Waits at most `patience` for the holder to tell how it is reached.
InstanceClaim claim_instance(const std::filesystem::path& folder,
                             std::chrono::milliseconds patience = std::chrono::seconds(30));

// How the program's application registers: exported on the bus, owning no name there.
inline constexpr GApplicationFlags kInstanceApplicationFlags = G_APPLICATION_NON_UNIQUE;

// Registers the application on the session bus (made with kInstanceApplicationFlags) and writes
// into the held lock how it is reached there: its bus's identity, its connection's unique name
// and its object path; "{}" without a bus, so that a second start need not wait to learn it.
void announce_instance(GApplication* application, InstanceLock& lock);

// How a second start fared with the first.
enum class Presented { Yes, Unreachable, Failed };

// Asks the program behind the contact to present its window, on this process's session bus.
Presented present_running_instance(const std::string& contact);

}  // namespace sorelvian
