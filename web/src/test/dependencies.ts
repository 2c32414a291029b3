// A machine with every part of the engine in place, as check_local_dependencies reports it.

import type { DependencyStatus } from "../app/types";

export const complete: DependencyStatus = {
  python_ready: true,
  base_model_ready: true,
  text_nor_model_ready: true,
  app_data_path: "/home/an/.local/share/com.sorelvian.desktop",
  download_url_python: "http://127.0.0.1:8000/python.zip",
  download_url_model: "http://127.0.0.1:8000/Sorelvian_Voice_Model.zip",
  download_url_text_nor: "http://127.0.0.1:8000/text_nor_model.zip",
  download_url_voices: "http://127.0.0.1:8000/voices/",
};
