/*
 * Runs a program through run_captured and hands back only its captured standard output.
 */
#include "platform/run_hidden.h"

#include "platform/os_text.h"
#include "platform/process.h"

namespace sorelvian {

std::optional<std::string> run_hidden(const std::filesystem::path& program,
                                      const std::vector<std::string>& arguments) {
  auto captured = run_captured(program, arguments);
  if (!captured || !is_valid_utf8(captured->stdout_text)) return std::nullopt;
  // Moved out rather than copied, since captured is a local that ends here.
  return std::move(captured->stdout_text);
}

}  // namespace sorelvian
