#pragma once

// The asset server: how the page loads the user's files (to play audio, draw a waveform).
// WebKit plays media only over http, so the files come from a small HTTP server inside the
// program, reachable on 127.0.0.1 only, on a port the system picks, under a secret made anew
// at every run. It answers GET and HEAD for regular files inside the asset scope, one byte
// range or several in one multipart answer if asked, and streams each file in chunks without
// holding it in memory; OPTIONS gets the page's leave to ask for several ranges.
//
// A file's URL is the origin, "/", and the file's path percent-encoded as one component.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "shell/assets/asset_scope.h"
#include "support/result.h"

namespace sorelvian {

struct AssetServerOptions {
  AssetScope scope;
  // The page's origin: the one origin whose scripts may read the answers.
  std::string page_origin;
  std::size_t chunk_size = 256 * 1024;
  // How long a request head may take to arrive in full once the server waits for it. Only a
  // connection that has shown the secret may first idle between requests, as keep-alive allows;
  // its next head is timed from its first byte.
  std::chrono::milliseconds head_timeout = std::chrono::seconds(5);
};

class AssetServer {
 public:
  // Listens on 127.0.0.1 and serves on a thread of its own until destroyed.
  static Result<std::unique_ptr<AssetServer>> start(AssetServerOptions options);
  ~AssetServer();
  AssetServer(const AssetServer&) = delete;
  AssetServer& operator=(const AssetServer&) = delete;

  std::uint16_t port() const;
  // "127.0.0.1:PORT": the only Host header the server answers.
  std::string host() const;
  // "http://127.0.0.1:PORT/SECRET": what comes before "/" and the encoded path.
  std::string origin() const;
  // Bytes read from files so far, over all requests.
  std::uint64_t file_bytes_read() const;

  struct State;

 private:
  explicit AssetServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace sorelvian
