/*
 * Runs the page's updater operations off the main thread: check stores each found offer under a
 * new rid, download keeps a verified file under that rid, install takes it back out, and
 * download_and_install does both in one job. A shared State behind one mutex holds offers,
 * downloads and the busy flag. Each job runs on the blocking pool and its reply is posted to the
 * main thread. A BusyClaim captured by a download or install job keeps another from starting until
 * that job's closure is released.
 */
#include "shell/updater_plugin.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace sorelvian {
namespace {

using nlohmann::ordered_json;

using Work = std::function<CommandReply()>;

}  // namespace

// Shared with the jobs through shared_ptr, so a running job keeps it alive even after the plugin
// is gone.
struct UpdaterPlugin::State {
  UpdaterSettings settings;
  // A failed install target is kept and reported only by the jobs that install, so check and
  // download work without one.
  Result<InstallTarget> target;
  std::mutex mutex;
  // What checks found and downloads fetched, by the handle the page was given.
  std::uint32_t next_rid = 1;
  std::map<std::uint32_t, UpdateOffer> offers;
  std::map<std::uint32_t, DownloadedUpdate> downloads;
  // One download or install at a time: two would race for the same install folder.
  bool busy = false;

  State(UpdaterSettings given, Result<InstallTarget> install)
      : settings(std::move(given)), target(std::move(install)) {}
};

namespace {

using State = UpdaterPlugin::State;

// Runs work on the blocking pool and answers on the main thread.
void run_in_pool(const AppHandle& app, Work work, Responder& respond) {
  app.runtime().blocking_pool().post(
      [app, work = std::move(work), respond = std::move(respond)]() mutable {
        // The reply is held by shared_ptr so the closure posted to the main thread carries only a
        // pointer.
        auto reply = std::make_shared<CommandReply>(work());
        // What the job holds (the busy flag above all) goes before the page hears.
        work = nullptr;
        app.post_to_main([respond = std::move(respond), reply] { respond(*reply); });
      });
}

Result<std::uint32_t> rid_of(const nlohmann::json& args) {
  // Only an integer from 0 to UINT32_MAX is accepted. Example: 7 gives 7, while -1, 4294967296,
  // 2.5, a string or a missing key fails.
  const nlohmann::json* rid = args.is_object() && args.contains("rid") ? &args["rid"] : nullptr;
  if (!rid || !rid->is_number_integer() || rid->get<std::int64_t>() < 0 ||
      rid->get<std::int64_t>() > std::int64_t(UINT32_MAX))
    return fail("the updater needs the update's `rid`");
  return static_cast<std::uint32_t>(rid->get<std::int64_t>());
}

ordered_json offer_json(std::uint32_t rid, const UpdateOffer& offer,
                        const std::string& current_version) {
  ordered_json answer{
      {"rid", rid}, {"version", offer.version}, {"currentVersion", current_version}};
  // Missing notes or date are sent as null, so the page always sees both keys.
  answer["body"] = offer.notes ? ordered_json(*offer.notes) : ordered_json(nullptr);
  answer["date"] = offer.date ? ordered_json(*offer.date) : ordered_json(nullptr);
  return answer;
}

DownloadObserver page_observer(const AppHandle& app, std::uint32_t rid) {
  // Each event carries the rid so the page can tell downloads apart; data is left out when absent,
  // as for Finished.
  auto send = [app, rid](const char* event, std::optional<ordered_json> data) {
    ordered_json payload{{"rid", rid}, {"event", event}};
    if (data) payload["data"] = std::move(*data);
    app.emit(kUpdaterDownloadEvent, payload);
  };
  return {
      [send](std::optional<std::uint64_t> length) {
        // An unknown content length is sent as null.
        send("Started",
             ordered_json{{"contentLength", length ? ordered_json(*length) : ordered_json()}});
      },
      [send](std::size_t length) {
        send("Progress", ordered_json{{"chunkLength", length}});
      },
      [send] { send("Finished", std::nullopt); },
  };
}

// Holds the busy flag for one download or install; fails when another one holds it.
class BusyClaim {
 public:
  // Checked and set under one lock, so of two takes at the same time only one succeeds.
  static Result<std::shared_ptr<BusyClaim>> take(const std::shared_ptr<State>& state) {
    std::lock_guard lock(state->mutex);
    if (state->busy) return fail("an update is already being downloaded or installed");
    state->busy = true;
    return std::shared_ptr<BusyClaim>(new BusyClaim(state));
  }
  // Runs when the last shared owner goes, which is when run_in_pool releases the job's closure
  // after running it.
  ~BusyClaim() {
    std::lock_guard lock(state_->mutex);
    state_->busy = false;
  }

 private:
  explicit BusyClaim(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace

UpdaterPlugin::UpdaterPlugin(AppHandle app, UpdaterSettings settings, Result<InstallTarget> target)
    : app_(std::move(app)),
      state_(std::make_shared<State>(std::move(settings), std::move(target))) {}

UpdaterPlugin::~UpdaterPlugin() = default;

bool UpdaterPlugin::run(const std::string& name, const nlohmann::json& args, Responder& respond) {
  // The state and the client are captured by value, so the job does not depend on this plugin
  // object.
  auto state = state_;
  // Copies of the client share its connection pool.
  HttpClient client = app_.state<HttpClient>();
  if (name == "check") {
    run_in_pool(
        app_,
        [state, client]() -> CommandReply {
          auto offer = check_update(client, state->settings);
          if (!offer) return offer.failure();
          // No newer version answers null and stores nothing.
          if (!*offer) return ordered_json(nullptr);
          std::lock_guard lock(state->mutex);
          std::uint32_t rid = state->next_rid++;
          // The offer is stored before the reply is posted, so a download the page asks for next
          // can find its rid.
          state->offers.emplace(rid, **offer);
          return offer_json(rid, **offer, state->settings.current_version);
        },
        respond);
    return true;
  }
  // Any other name leaves respond untouched for the caller's not-found answer.
  if (name != "download_and_install" && name != "download" && name != "install") return false;

  auto work = prepare(name, args);
  // A bad rid, an unknown offer or a busy updater is answered at once, without reaching the pool.
  if (!work) {
    respond(work.failure());
    return true;
  }
  run_in_pool(app_, std::move(*work), respond);
  return true;
}

Result<std::function<CommandReply()>> UpdaterPlugin::prepare(const std::string& name,
                                                             const nlohmann::json& args) {
  auto state = state_;
  HttpClient client = app_.state<HttpClient>();
  auto rid = rid_of(args);
  if (!rid) return rid.failure();
  std::optional<UpdateOffer> offer;
  {
    std::lock_guard lock(state->mutex);
    auto found = state->offers.find(*rid);
    // Copied out so the lock is not held while the job uses the offer.
    if (found != state->offers.end()) offer = found->second;
  }
  if (!offer) return fail("no update was found under rid " + std::to_string(*rid));
  // Taken after the checks that can fail, and held by the returned job until that job is released.
  auto claimed = BusyClaim::take(state);
  if (!claimed) return claimed.failure();
  std::shared_ptr<BusyClaim> claim = *claimed;

  if (name == "download_and_install") {
    DownloadObserver observer = page_observer(app_, *rid);
    return Work([state, client, offer = *offer, observer, claim]() -> CommandReply {
      // A failed target is reported here, with the claim still held until the job is released.
      if (!state->target) return state->target.failure();
      auto installed =
          download_and_install_update(client, state->settings, offer, *state->target, observer);
      if (!installed) return installed.failure();
      return ordered_json(nullptr);
    });
  }
  if (name == "download") {
    DownloadObserver observer = page_observer(app_, *rid);
    return Work([state, client, rid = *rid, offer = *offer, observer, claim]() -> CommandReply {
      // The download runs outside the lock; only storing it takes the mutex, and a second download
      // under the same rid replaces the first.
      auto download = download_verified_update(client, state->settings, offer, observer);
      if (!download) return download.failure();
      std::lock_guard lock(state->mutex);
      state->downloads.insert_or_assign(rid, std::move(*download));
      return ordered_json(nullptr);
    });
  }
  // The remaining name, install, needs no client.
  return Work([state, rid = *rid, claim]() -> CommandReply {
    std::optional<DownloadedUpdate> download;
    {
      std::lock_guard lock(state->mutex);
      auto found = state->downloads.find(rid);
      if (found == state->downloads.end())
        return fail("the update under rid " + std::to_string(rid) + " was not downloaded");
      // Taken out and erased under the lock before installing, so each download is installed at
      // most once.
      download.emplace(std::move(found->second));
      state->downloads.erase(found);
    }
    if (!state->target) return state->target.failure();
    auto installed = install_update(download->file, *state->target);
    if (!installed) return installed.failure();
    return ordered_json(nullptr);
  });
}

}  // namespace sorelvian
