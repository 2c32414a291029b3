/*
 * Fetches the update manifest from each configured location in turn and turns it into an offer.
 * fetch_manifest streams at most 1,048,576 body bytes within a thirty-second timeout.
 * read_update_manifest compares the manifest's version with the running one and, only when it is
 * newer, takes the platform's url and decoded signature. check_for_update stops at the first
 * location whose manifest can be read.
 */
#include "updater/update_check.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "support/base64.h"
#include "updater/fetch_rule.h"
#include "updater/semver.h"

namespace sorelvian {
namespace {

using nlohmann::json;

// A manifest is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr auto kManifestTimeout = std::chrono::seconds(30);

// Fails, naming the key and, through where, the platform, when the key is absent or holds anything
// but a string.
Result<std::string> text_field(const json& object, const char* key, const std::string& where) {
  if (!object.contains(key) || !object[key].is_string())
    return fail("the update manifest has no text `" + std::string(key) + "`" + where);
  return object[key].get<std::string>();
}

std::optional<std::string> optional_text(const json& object, const char* key) {
  if (!object.contains(key) || !object[key].is_string()) return std::nullopt;
  return object[key].get<std::string>();
}

Result<std::string> fetch_manifest(const HttpClient& client, const std::string& location) {
  auto rule = FetchRule::for_url(location, "the update manifest");
  if (!rule) return rule.failure();
  HttpRequest request = rule->request();
  request.timeout = kManifestTimeout;
  std::string body;
  std::optional<std::string> refusal;
  auto head = client.stream(
      request,
      [&](const HttpResponseHead& head) {
        // Any status outside 200 to 299 stops the stream before a body byte is kept.
        if (head.status >= 200 && head.status <= 299) return true;
        refusal = "the update manifest could not be fetched: " + http_status_text(head.status);
        return false;
      },
      [&](std::string_view chunk) {
        body.append(chunk);
        // The chunk is appended before the check, so a body of exactly 1,048,576 bytes passes and
        // one byte more stops it.
        if (body.size() <= kMaxManifestBytes) return true;
        refusal = "the update manifest is larger than it may be: " + location;
        return false;
      });
  // Checked first, so the rule's refusal outranks the callbacks' refusal and any transport error
  // when several apply.
  if (auto redirected = rule->refusal()) return fail(*redirected);
  if (refusal) return fail(*refusal);
  if (!head) return fail("the update manifest could not be fetched: " + head.error());
  return body;
}

}  // namespace

Result<std::optional<UpdateOffer>> read_update_manifest(std::string_view text,
                                                        const std::string& current_version,
                                                        std::string_view platform) {
  // Parsing without exceptions yields a discarded value on bad JSON, which is not an object and so
  // fails here.
  json manifest = json::parse(text, nullptr, false);
  if (!manifest.is_object()) return fail("the update manifest is not a JSON object");
  auto version = text_field(manifest, "version", "");
  if (!version) return version.failure();
  auto offered = parse_semver(*version);
  if (!offered) return fail("the update manifest's version is not a semantic version: " + *version);
  auto running = parse_semver(current_version);
  if (!running) return fail("the running version is not a semantic version: " + current_version);
  // Compared before the platform entry is looked up, so a manifest no newer than the running
  // version gives no offer even without a build for this platform: 1.2.0 against 1.2.0 compares to
  // zero and gives none, while 1.3.0 goes on.
  if (compare_semver(*offered, *running) <= 0) return std::optional<UpdateOffer>();

  const std::string where = " for " + std::string(platform);
  if (!manifest.contains("platforms") || !manifest["platforms"].is_object() ||
      !manifest["platforms"].contains(platform) ||
      !manifest["platforms"][std::string(platform)].is_object())
    return fail("the update manifest offers version " + *version + " without a build" + where);
  const json& entry = manifest["platforms"][std::string(platform)];
  auto url = text_field(entry, "url", where);
  if (!url) return url.failure();
  auto signature = text_field(entry, "signature", where);
  if (!signature) return signature.failure();
  // The signature travels as base64 of the signature file's text.
  auto signature_text = base64_decode(*signature);
  if (!signature_text) return fail("the update manifest's signature is not base64" + where);
  // Notes and pub_date are optional: a missing or non-string value becomes none rather than a
  // failure.
  return std::optional<UpdateOffer>(UpdateOffer{*version, optional_text(manifest, "notes"),
                                                optional_text(manifest, "pub_date"), *url,
                                                *signature_text});
}

Result<std::optional<UpdateOffer>> check_for_update(const HttpClient& client,
                                                    const std::vector<std::string>& locations,
                                                    const std::string& current_version,
                                                    std::string_view platform) {
  // Stays this failure only when locations is empty; otherwise each pass replaces it.
  Result<std::optional<UpdateOffer>> outcome = fail("no update manifest location is configured");
  for (const std::string& location : locations) {
    auto text = fetch_manifest(client, location);
    outcome = text ? read_update_manifest(*text, current_version, platform)
                   : Result<std::optional<UpdateOffer>>(text.failure());
    // An empty offer is a success too, so a manifest with nothing newer ends the search just as an
    // offer does.
    if (outcome) return outcome;
  }
  return outcome;
}

}  // namespace sorelvian
