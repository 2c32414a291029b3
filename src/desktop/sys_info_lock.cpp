#include "desktop/sys_info_lock.h"

#include <memory>

namespace sorelvian {
namespace {

// Kept in the app's registry beside SysInfo, so that each running app has its own mark.
struct SysInfoLockMark {
  bool broken = false;
};

}  // namespace

bool& sys_info_lock_broken(const AppHandle& app) {
  auto& registry = app.registry();
  if (auto mark = registry.find<SysInfoLockMark>()) return mark->broken;
  // Two first callers may race here: the registry keeps the first mark and refuses the other.
  (void)registry.manage(std::make_shared<SysInfoLockMark>());
  return registry.get<SysInfoLockMark>().broken;
}

}  // namespace sorelvian
