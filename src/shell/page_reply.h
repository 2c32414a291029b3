#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "core/page_call.h"

namespace sorelvian {

// A record as text for the page: its fields in the order they were made in; a value that a
// command wrote as JSON text itself (json_text_value) as it was written.
std::string json_for_page(const nlohmann::ordered_json& value);

// A call's answer to the page. WebKit's reply object must be used and released on the main
// thread; a reply that nobody answered is refused there, so the page's promise never hangs.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  ~PageReply();

  // Main thread only.
  void answer(const CommandReply& reply);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

}  // namespace sorelvian
