/*
 * Bodies for synthesis and text normalisation. Each takes its arguments, packs them into the
 * argument record of its body, awaits the speech function and turns the result into JSON, passing
 * a failure on unchanged.
 */
#include "lib/commands/command_bindings.h"
#include "lib/commands/library_bound.h"
#include "speech/synthesis/normalize.h"
#include "speech/synthesis/synthesis.h"

namespace sorelvian::bindings {

Task<CommandReply> tts_synthesize(CommandArgs args, AppHandle app) {
  auto text = args.required<std::string>("text");
  auto speaker = args.optional<std::string>("speaker");
  // outputDir, fileName and outputFormat are checked against their rules only when given; an
  // absent one stays empty and is not checked.
  auto output_dir = args.optional_text("outputDir", check_path_text);
  auto file_name = args.optional_text("fileName", check_file_name);
  auto output_format = args.optional_text("outputFormat", check_audio_format);
  auto clear_cache = args.optional<bool>("clearCache");
  auto skip_llm = args.optional<bool>("skipLlm");
  auto rate = args.optional<double>("rate");
  auto pitch = args.optional<double>("pitch");
  auto emotion = args.optional<std::int32_t>("emotion");
  auto emphasis = args.optional<std::int32_t>("emphasis");
  if (args.failure()) co_return *args.failure();
  // The speech server writes wherever it is sent, so the folder the page names is held to the
  // library before any request goes out.
  if (output_dir) {
    // Loading the settings touches the disk, so the check runs on the blocking pool. The captures
    // by reference stay valid because this frame waits for the check to end.
    auto inside = co_await run_blocking(app.runtime().blocking_pool(),
                                        [&] { return check_in_library(app, *output_dir); });
    // A refusal is prefixed with the Vietnamese text for an invalid audio folder, and no request
    // goes out.
    if (!inside) co_return fail("Thư mục lưu audio không hợp lệ: " + inside.error());
  }
  // Named first: GCC 12 destroys a braced temporary inside a co_await expression twice.
  SynthesisArgs body_args{std::move(text),
                          std::move(speaker),
                          std::move(output_dir),
                          std::move(file_name),
                          std::move(output_format),
                          clear_cache,
                          skip_llm,
                          rate,
                          pitch,
                          emotion,
                          emphasis};
  // Without outputDir no library check ran, and body_args carries an empty folder.
  auto result = co_await sorelvian::tts_synthesize(std::move(body_args), app);
  if (!result) co_return result.failure();
  co_return to_json(*result);
}

Task<CommandReply> tts_normalize(CommandArgs args, AppHandle app) {
  auto text = args.required<std::string>("text");
  auto emotion = args.optional<std::uint32_t>("emotion");
  auto emphasis = args.optional<std::uint32_t>("emphasis");
  auto pause = args.optional<std::uint32_t>("pause");
  if (args.failure()) co_return *args.failure();
  // The three levels are passed on as taken, each left empty when the page leaves it out.
  NormalizeArgs body_args{std::move(text), emotion, emphasis, pause};
  auto result = co_await sorelvian::tts_normalize(std::move(body_args), app);
  if (!result) co_return result.failure();
  co_return to_json(*result);
}

}  // namespace sorelvian::bindings
