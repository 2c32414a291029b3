// The records the page exchanges with the program, and the page's own records built on them.

/** The settings file's record; of it the page only uses `outputDir`. */
export interface AppSettings {
  autoPlay: boolean;
  saveHistory: boolean;
  outputDir: string;
}

/** What `check_local_dependencies` finds on disk, with the download locations. */
export interface DependencyStatus {
  python_ready: boolean;
  base_model_ready: boolean;
  text_nor_model_ready: boolean;
  app_data_path: string;
  download_url_python: string;
  download_url_model: string;
  download_url_text_nor: string;
  /** Where the voice archives lie: the voice id and ".zip" follow it. */
  download_url_voices: string;
}

/** What the first-run set-up must fetch: which parts are present, and where each comes from. */
export interface SetupRequirement {
  python: boolean;
  model: boolean;
  textNor: boolean;
  pythonUrl: string;
  modelUrl: string;
  textNorUrl: string;
}

/** The statuses in which the main screen shows; in "need_setup" only the first-run set-up does. */
export type MainScreenStatus = "connecting" | "ready" | "error";

export type ConnectionStatus = MainScreenStatus | "need_setup";

/** One row of `scan_audio_files`: an audio file, or a job folder without audio ("PLANNING"). */
export interface AudioEntry {
  id: string;
  name: string;
  text: string;
  speaker: string;
  format: string;
  size: number;
  duration: number;
  /** Milliseconds since 1970. */
  createdAt: number;
  filePath: string;
  status: string | null;
  process: number | null;
  statusLog: string | null;
}

/** One row of the page's audio list. */
export interface AudioListItem
  extends Omit<AudioEntry, "createdAt" | "status" | "process" | "statusLog"> {
  createdAt: Date;
  /** Where the page can load the file; empty when the row cannot be played. */
  audioUrl: string;
  // A row of a generation that has just finished carries no job bookkeeping.
  status?: string | null;
  process?: number | null;
  statusLog?: string | null;
}

/** One piece of the difference between the text before and after normalisation. */
export interface DiffSegment {
  text: string;
  type: "equal" | "added" | "removed";
}
