/*
 * Turns command replies into answers for the page's script messages: a success goes as JSON text
 * and a failure as an error message, while the destructor hands the WebKit reply and context to
 * the main thread, refusing the call there first if no answer was given.
 */
#include "shell/page_reply.h"

namespace sorelvian {

std::string json_for_page(const nlohmann::ordered_json& value) {
  if (auto text = json_text_of(value)) return std::string(*text);
  // replace puts the replacement character in place of invalid UTF-8 instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

PageReply::~PageReply() {
  struct Leftover {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool answered;
  };
  // The fields are copied to the heap because the object itself is gone when the callback runs; on
  // the main thread the callback runs at once, elsewhere it is queued to the main context.
  auto* leftover = new Leftover{reply_, context_, answered_};
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* left = static_cast<Leftover*>(data);
        if (!left->answered)
          webkit_script_message_reply_return_error_message(left->reply,
                                                           "the call was dropped unanswered");
        webkit_script_message_reply_unref(left->reply);
        g_object_unref(left->context);
        delete left;
        return G_SOURCE_REMOVE;
      },
      leftover);
}

void PageReply::answer(const CommandReply& reply) {
  // A second answer is ignored, so the WebKit reply is finished at most once.
  if (answered_) return;
  answered_ = true;
  if (!reply) {
    webkit_script_message_reply_return_error_message(reply_, reply.error().c_str());
    return;
  }
  // As text: the bridge parses it, keeping the record's field order.
  JSCValue* value = jsc_value_new_string(context_, json_for_page(reply.value()).c_str());
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
}

}  // namespace sorelvian
