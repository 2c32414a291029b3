/*
 * Builds the failure that a command without a body replies with; for example, tts_health gives
 * "command tts_health is not available in this build yet".
 */
#include "lib/bindings/bindings.h"

namespace sorelvian::bindings {

CommandReply not_built(std::string_view command) {
  return fail("command " + std::string(command) + " is not available in this build yet");
}

}  // namespace sorelvian::bindings
