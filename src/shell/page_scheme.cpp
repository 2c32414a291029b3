/*
 * Serves the page's own scheme to the web view: a request on the page origin gets the packed
 * page's answer and any other gets a plain 404. Either answer is wrapped in a WebKit response
 * carrying its status, content type and security headers.
 */
#include "shell/page_scheme.h"

#include <libsoup/soup.h>

#include <string>
#include <string_view>

namespace sorelvian {

bool on_page_origin(const char* uri) {
  if (!uri) return false;
  std::string_view text = uri;
  std::string prefix = std::string(kPageOrigin) + "/";
  return text.substr(0, prefix.size()) == prefix;
}

void serve_page_request(WebKitURISchemeRequest* request, const PageSource& page) {
  PageAnswer answer = on_page_origin(webkit_uri_scheme_request_get_uri(request))
                          ? page.answer(webkit_uri_scheme_request_get_path(request))
                          : PageAnswer{404, "text/plain; charset=utf-8", "Not Found", {}};
  // g_bytes_new copies the body, so the response does not depend on the answer's storage.
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  // The type goes into the headers as well, or the page sees none.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  // nosniff keeps the web view from guessing a type other than the one given.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // An empty policy sends no Content-Security-Policy header at all.
  if (!answer.content_security_policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy",
                                answer.content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace sorelvian
