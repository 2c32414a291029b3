#pragma once

// The page's own scheme: what the web view loads the page from, and the origin that alone may
// call the program.

#include <webkit2/webkit2.h>

#include "shell/assets/page_source.h"

namespace sorelvian {

// The scheme and origin the page is served under.
inline constexpr const char* kPageScheme = "sorelvian";
inline constexpr const char* kPageOrigin = "sorelvian://localhost";

// Whether the address lies on the page's origin; a null address does not.
bool on_page_origin(const char* uri);

// Answers a request of the page's scheme from the packed page; one for another origin gets
// 404. Main thread only.
void serve_page_request(WebKitURISchemeRequest* request, const PageSource& page);

}  // namespace sorelvian
