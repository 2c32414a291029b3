/*
 * Lets a later start of the program find the running one and bring its window forward over the
 * D-Bus session bus. announce_instance registers the GApplication and publishes its bus GUID,
 * unique name and object path as JSON through the instance lock. A later start calls
 * claim_instance. If another process holds the lock, that start reads the published contact and
 * calls Activate on it through present_running_instance, retrying every 50 ms while the call fails
 * or no contact is published, until the deadline.
 */
#include "shell/instance.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

namespace sorelvian {
namespace {

using nlohmann::json;

// Up to 10 s for the running program to answer Activate.
constexpr int kActivateTimeoutMs = 10'000;
constexpr auto kRetryPause = std::chrono::milliseconds(50);

struct Contact {
  std::string bus;
  std::string name;
  std::string path;
};

std::optional<Contact> read_contact(const std::string& text) {
  // With exceptions off, bad JSON parses to a discarded value, which is not an object and so
  // yields nullopt.
  json value = json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  auto text_of = [&](const char* key) {
    auto found = value.find(key);
    // A missing or non-string key gives an empty string, which the checks below then reject.
    return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  Contact contact{text_of("bus"), text_of("name"), text_of("path")};
  // The "{}" published when no bus was reached fails here, so it reads as unreachable.
  if (contact.bus.empty() || !g_dbus_is_unique_name(contact.name.c_str()) ||
      !g_variant_is_object_path(contact.path.c_str()))
    return std::nullopt;
  return contact;
}

// The launcher's tokens, so that the window manager lets the running window come forward.
GVariant* platform_data() {
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  // Each token is added only when its variable is set and non-empty.
  for (auto [variable, key] : {std::pair{"DESKTOP_STARTUP_ID", "desktop-startup-id"},
                               std::pair{"XDG_ACTIVATION_TOKEN", "activation-token"}})
    if (const char* value = std::getenv(variable); value && *value)
      g_variant_builder_add(&data, "{sv}", key, g_variant_new_string(value));
  return g_variant_builder_end(&data);
}

}  // namespace

void announce_instance(GApplication* application, InstanceLock& lock) {
  GError* error = nullptr;
  // A failed registration is only logged; without a connection the contact stays "{}".
  if (!g_application_register(application, nullptr, &error)) {
    std::fprintf(stderr, "[shell] not registered on the session bus: %s\n", error->message);
    g_clear_error(&error);
  }
  GDBusConnection* bus = g_application_get_dbus_connection(application);
  const char* path = g_application_get_dbus_object_path(application);
  std::string contact = "{}";
  if (bus && path)
    contact = json{
        {"bus", g_dbus_connection_get_guid(bus)},
        {"name", g_dbus_connection_get_unique_name(bus)},
        {"path",
         path}}.dump();
  // A write failure is only logged; a later start then finds no contact and waits out its
  // patience.
  if (auto published = lock.publish(contact); !published)
    std::fprintf(stderr, "[shell] instance contact not written: %s\n", published.error().c_str());
}

Presented present_running_instance(const std::string& text) {
  auto contact = read_contact(text);
  if (!contact) return Presented::Unreachable;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return Presented::Unreachable;
  }
  // A unique name means something on its own bus only.
  if (contact->bus != g_dbus_connection_get_guid(bus)) {
    g_object_unref(bus);
    return Presented::Unreachable;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, contact->name.c_str(), contact->path.c_str(), "org.freedesktop.Application", "Activate",
      g_variant_new("(@a{sv})", platform_data()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kActivateTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    std::fprintf(stderr, "[shell] the running program did not answer: %s\n", error->message);
    g_clear_error(&error);
    // Failed, unlike Unreachable, lets claim_instance try again.
    return Presented::Failed;
  }
  g_variant_unref(reply);
  return Presented::Yes;
}

InstanceClaim claim_instance(const std::filesystem::path& folder,
                             std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    auto taken = InstanceLock::take(folder);
    if (!taken) {
      // A folder that cannot hold the lock must not keep the program from starting.
      std::fprintf(stderr, "[shell] no instance lock in %s: %s\n", folder.c_str(),
                   taken.error().c_str());
      // The program starts without the lock instead of stopping.
      return {};
    }
    // The lock was free: this is the first start.
    if (*taken) return {std::move(*taken), false};
    // The holder may not have published yet; then only the deadline is checked.
    if (auto contact = published_contact(folder)) {
      switch (present_running_instance(*contact)) {
        case Presented::Yes:
          std::fprintf(stderr, "[shell] already running: its window was brought to the front\n");
          return {std::nullopt, true};
        case Presented::Unreachable:
          std::fprintf(stderr, "[shell] already running (not reachable on this session bus)\n");
          return {std::nullopt, true};
        case Presented::Failed:
          break;  // it may be ending: its lock tells
      }
    }
    // With 2 s patience and quick failures, this makes about 40 tries; one Activate call can take
    // 10 s, so the end may come well after the deadline.
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "[shell] already running, but it could not be reached\n");
      return {std::nullopt, true};
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace sorelvian
