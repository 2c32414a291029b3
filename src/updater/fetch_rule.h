#pragma once

// Where the updater may fetch its manifest and artefacts from: https anywhere, plain http only
// from this machine's 127.0.0.1 (tests and local mirrors). Redirections are held to the same
// rule, and one from https never leads to plain http.

#include <memory>
#include <optional>
#include <string>

#include "support/http_client.h"
#include "support/result.h"

namespace sorelvian {

class FetchRule {
 public:
  // what names the fetched thing in the refusal: "the update manifest", "the update".
  // Fails with "{what} must come over https (plain http only from 127.0.0.1): {url}".
  static Result<FetchRule> for_url(const std::string& url, const std::string& what);

  // A GET of the address, its scheme and redirections held to the rule. A redirection that
  // the rule refuses stops the exchange and is kept for refusal().
  HttpRequest request() const;

  // The text for a redirection that the rule refused, once one did.
  std::optional<std::string> refusal() const;

 private:
  FetchRule(std::string url, std::string what, bool loopback_http);

  std::string url_;
  std::string what_;
  bool loopback_http_ = false;
  std::shared_ptr<std::optional<std::string>> refused_;
};

}  // namespace sorelvian
