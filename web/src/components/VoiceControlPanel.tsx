import * as Select from "@radix-ui/react-select";
import {
  CalendarPlus,
  Check,
  CircleUser,
  Download,
  Gauge,
  ListChecks,
  LoaderCircle,
  Music,
  Pause,
  Play,
  RotateCcw,
  Smile,
  WandSparkles,
  type LucideIcon,
} from "lucide-react";
import { useId, type ReactNode } from "react";

import { isolatedName } from "../lib/bidiControls";
import { fileNameOnLeave, withoutForbiddenCharacters } from "../lib/fileNameRules";
import {
  needsVoiceDownload,
  normalizeButtonLook,
  type NormalizeButtonLook,
} from "../lib/panelRules";
import type { VoiceInfo } from "../lib/tts";
import {
  emotionSteps,
  pauseSteps,
  pitchSteps,
  speedSteps,
  StepSlider,
  type Step,
} from "./StepSlider";
import { closedFor } from "./ui/closedFor";
import { DropDown, dropDownItem } from "./ui/DropDown";
import { Hint } from "./ui/Hint";
import { IsolatedText } from "./ui/IsolatedText";

/** Everything the panel shows and reports: every value is the page's, none the panel's own. */
export interface VoiceControlPanelProps {
  selectedSpeaker: string;
  onSpeakerChange: (voiceId: string) => void;
  voices: VoiceInfo[];
  installedVoiceIds: string[];

  rate: number;
  pitch: number;
  emotion: number;
  /** No control shows or changes it: the page keeps it at 0. */
  emphasis: number;
  pause: number;
  onRateChange: (value: number) => void;
  onPitchChange: (value: number) => void;
  onEmotionChange: (value: number) => void;
  onEmphasisChange: (value: number) => void;
  onPauseChange: (value: number) => void;
  onReset: () => void;

  outputFormat: string;
  onFormatChange: (format: string) => void;
  fileName: string;
  onFileNameChange: (fileName: string) => void;

  isGenerating: boolean;
  isNormalizing: boolean;
  isNormalized: boolean;
  isDownloadingVoice: boolean;
  voiceDownloadProgress: number;

  onNormalize: () => void;
  onSchedule: () => void;
  onGenerate: () => void;
  onDownloadVoice: (voiceId: string) => void;
  onGenerateSelected: () => void;

  /** Schedule and generate. */
  disabled: boolean;
  /** Generate, besides `disabled`. */
  generateDisabled: boolean;
  /** The batch run. */
  generateSelectedDisabled: boolean;
}

const audioFormats = [
  { value: "wav", text: "WAV (Lossless)" },
  { value: "mp3", text: "MP3 (Nén)" },
  { value: "flac", text: "FLAC (Nén Lossless)" },
  { value: "m4a", text: "M4A (AAC, Web)" },
  { value: "ogg", text: "OGG (Vorbis, Mở)" },
];

const fieldLabel = "text-[11px] font-semibold tracking-wider text-muted-foreground uppercase";
const secondaryButton = "border border-border bg-secondary hover:bg-secondary/70";
const flowButton =
  "flex items-center justify-center gap-2 rounded-md text-xs font-semibold transition-colors " +
  "aria-disabled:cursor-not-allowed aria-disabled:opacity-50";
const spinner = <LoaderCircle size={16} className="animate-spin" aria-hidden />;

function NotInstalledBadge({ children }: { children: ReactNode }) {
  return (
    <span
      className={
        "flex shrink-0 items-center gap-1 rounded border border-warning/40 bg-warning/15 px-1.5 " +
        "text-[10px] leading-4 font-semibold text-warning"
      }
    >
      {children}
    </span>
  );
}

function VoiceIcon() {
  return <CircleUser size={20} className="shrink-0 text-muted-foreground" aria-hidden />;
}

/** The chosen voice in the closed drop-down, its details cut to one line. */
function VoiceSummary({ voice, installed }: { voice: VoiceInfo; installed: boolean }) {
  return (
    <span className="flex min-w-0 items-center gap-2">
      <VoiceIcon />
      <span className="flex min-w-0 flex-col">
        <span className="flex min-w-0 items-center gap-1.5">
          <span className="truncate font-medium" title={isolatedName(voice.name)}>
            <IsolatedText text={voice.name} />
          </span>
          {!installed && <NotInstalledBadge>Chưa tải</NotInstalledBadge>}
        </span>
        <span className="truncate text-[11px] text-muted-foreground" title={voice.details}>
          {voice.details}
        </span>
      </span>
    </span>
  );
}

function VoiceChoice({
  selectedSpeaker,
  onSpeakerChange,
  voices,
  installedVoiceIds,
}: Pick<
  VoiceControlPanelProps,
  "selectedSpeaker" | "onSpeakerChange" | "voices" | "installedVoiceIds"
>) {
  const selected = voices.find((voice) => voice.id === selectedSpeaker);
  const installed = (voice: VoiceInfo) => installedVoiceIds.includes(voice.id);
  const labelId = useId();
  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex items-center justify-between gap-1">
        <span id={labelId} className={`whitespace-nowrap ${fieldLabel}`}>
          Chọn Giọng Nói
        </span>
        {/* A disabled button gets no pointer events: the tooltip hangs on its wrapper. */}
        <Hint text="Tính năng đang được phát triển">
          <span>
            <button
              type="button"
              disabled
              className={
                "cursor-not-allowed text-[10px] leading-tight whitespace-nowrap " +
                "text-muted-foreground/60"
              }
            >
              + Thêm giọng (đang cập nhật)
            </button>
          </span>
        </Hint>
      </div>
      <DropDown
        labelId={labelId}
        value={selectedSpeaker}
        onValueChange={onSpeakerChange}
        height="h-12"
        // An id the list does not hold shows nothing rather than a stale name.
        shown={selected ? <VoiceSummary voice={selected} installed={installed(selected)} /> : null}
      >
        {voices.map((voice) => (
          <Select.Item key={voice.id} value={voice.id} className={dropDownItem}>
            <VoiceIcon />
            <span className="flex min-w-0 flex-1 flex-col">
              <span className="truncate" title={isolatedName(voice.name)}>
                <Select.ItemText>
                  <IsolatedText text={voice.name} />
                </Select.ItemText>
              </span>
              <span className="truncate text-[11px] text-muted-foreground" title={voice.details}>
                {voice.details}
              </span>
            </span>
            {!installed(voice) && (
              <NotInstalledBadge>
                <Download size={10} aria-hidden /> Chưa tải
              </NotInstalledBadge>
            )}
          </Select.Item>
        ))}
      </DropDown>
    </div>
  );
}

function FormatAndFileName({
  outputFormat,
  onFormatChange,
  fileName,
  onFileNameChange,
}: Pick<
  VoiceControlPanelProps,
  "outputFormat" | "onFormatChange" | "fileName" | "onFileNameChange"
>) {
  const formatLabelId = useId();
  const fileNameId = useId();
  const chosen = audioFormats.find((format) => format.value === outputFormat)?.text;
  // Narrow windows put each label beside its field, wide ones above it.
  return (
    <div className="grid grid-cols-[auto_minmax(0,1fr)] items-center gap-2 xl:flex xl:flex-col xl:items-stretch xl:gap-1.5">
      <span id={formatLabelId} className={`whitespace-nowrap ${fieldLabel}`}>
        Định dạng Audio
      </span>
      <DropDown
        labelId={formatLabelId}
        value={outputFormat}
        onValueChange={onFormatChange}
        height="h-9"
        title={chosen}
        shown={chosen ?? null}
      >
        {audioFormats.map((format) => (
          <Select.Item key={format.value} value={format.value} className={dropDownItem}>
            <Select.ItemText>{format.text}</Select.ItemText>
          </Select.Item>
        ))}
      </DropDown>
      <label htmlFor={fileNameId} className={`whitespace-nowrap xl:mt-1 ${fieldLabel}`}>
        Tên File
      </label>
      <input
        id={fileNameId}
        type="text"
        spellCheck={false}
        autoComplete="off"
        placeholder="Audio_Orvethan_01"
        value={fileName}
        onChange={(event) => onFileNameChange(withoutForbiddenCharacters(event.target.value))}
        onBlur={(event) => {
          const settled = fileNameOnLeave(event.target.value, outputFormat);
          if (settled !== null) onFileNameChange(settled);
        }}
        title={fileName || undefined}
        className={
          "h-9 min-w-0 rounded-md border border-border bg-input px-3 text-sm text-ellipsis " +
          "outline-none select-text " +
          "placeholder:text-muted-foreground/60 focus-visible:ring-2 focus-visible:ring-ring"
        }
      />
    </div>
  );
}

interface SliderRow {
  label: string;
  icon: LucideIcon;
  steps: Step[];
  value: "rate" | "pitch" | "emotion" | "pause";
  onChange: "onRateChange" | "onPitchChange" | "onEmotionChange" | "onPauseChange";
}

const sliderRows: SliderRow[] = [
  { label: "Tốc độ", icon: Gauge, steps: speedSteps, value: "rate", onChange: "onRateChange" },
  { label: "Cao độ", icon: Music, steps: pitchSteps, value: "pitch", onChange: "onPitchChange" },
  { label: "Cảm xúc", icon: Smile, steps: emotionSteps, value: "emotion", onChange: "onEmotionChange" },
  { label: "Ngắt nghỉ", icon: Pause, steps: pauseSteps, value: "pause", onChange: "onPauseChange" },
];

function Sliders(props: VoiceControlPanelProps) {
  return (
    <div className="flex flex-col justify-between gap-1">
      {sliderRows.map(({ label, icon: Icon, steps, value, onChange }) => (
        <div key={label} className="flex items-end gap-2 xl:gap-3">
          <span
            className={`flex w-20 shrink-0 items-center gap-1.5 pb-0.5 whitespace-nowrap xl:w-24 ${fieldLabel}`}
          >
            <Icon size={13} aria-hidden />
            {label}
          </span>
          <StepSlider
            label={label}
            steps={steps}
            value={props[value]}
            onChange={props[onChange]}
            className="flex-1 px-8"
          />
        </div>
      ))}
    </div>
  );
}

const normalizeButtonContent: Record<NormalizeButtonLook, [ReactNode, string]> = {
  normalizing: [spinner, "Đang chuẩn hóa..."],
  normalized: [<Check size={16} aria-hidden />, "Đã Chuẩn Hóa"],
  idle: [<WandSparkles size={16} aria-hidden />, "Chuẩn hóa văn bản"],
};

function NormalizeButton({
  isNormalizing,
  isNormalized,
  onNormalize,
}: Pick<VoiceControlPanelProps, "isNormalizing" | "isNormalized" | "onNormalize">) {
  const look = normalizeButtonLook({ isNormalizing, isNormalized });
  const [icon, text] = normalizeButtonContent[look];
  const tint =
    look === "normalized"
      ? "border border-primary/60 bg-primary/15 text-primary hover:bg-primary/25"
      : secondaryButton;
  return (
    <Hint text="Chuẩn hóa văn bản">
      <button
        type="button"
        {...closedFor(isNormalizing, onNormalize)}
        className={`h-10 w-full ${tint} ${flowButton}`}
      >
        {icon}
        {text}
      </button>
    </Hint>
  );
}

/** Generate the text now, or first fetch the chosen voice when it is not installed. */
function GenerateOrDownloadButton(props: VoiceControlPanelProps) {
  const { selectedSpeaker, isGenerating, isDownloadingVoice, voiceDownloadProgress } = props;
  if (needsVoiceDownload(props)) {
    return (
      <button
        type="button"
        {...closedFor(isDownloadingVoice, () => props.onDownloadVoice(selectedSpeaker))}
        className={`h-11 bg-warning text-black hover:bg-warning/85 ${flowButton}`}
      >
        {isDownloadingVoice ? (
          <>
            {spinner}
            Đang tải {voiceDownloadProgress}%
          </>
        ) : (
          <>
            <Download size={16} aria-hidden />
            TẢI GIỌNG NÓI
          </>
        )}
      </button>
    );
  }
  return (
    <button
      type="button"
      {...closedFor(props.disabled || props.generateDisabled, props.onGenerate)}
      className={`h-11 bg-primary text-primary-foreground hover:bg-primary/85 ${flowButton}`}
    >
      {isGenerating ? spinner : <Play size={16} aria-hidden />}
      TẠO GIỌNG NÓI
    </button>
  );
}

function FlowButtons(props: VoiceControlPanelProps) {
  return (
    <div className="flex flex-col gap-2">
      <NormalizeButton {...props} />
      <div className="flex gap-2">
        <Hint text="Thêm vào lịch">
          <button
            type="button"
            {...closedFor(props.disabled, props.onSchedule)}
            className={`min-h-24 w-20 shrink-0 flex-col xl:w-28 ${secondaryButton} ${flowButton}`}
          >
            <CalendarPlus size={22} aria-hidden />
            Lên lịch
          </button>
        </Hint>
        <div className="flex flex-1 flex-col gap-2">
          <GenerateOrDownloadButton {...props} />
          <Hint text="Tạo theo danh sách chọn">
            <button
              type="button"
              {...closedFor(props.generateSelectedDisabled, props.onGenerateSelected)}
              className={`h-11 ${secondaryButton} ${flowButton}`}
            >
              <ListChecks size={16} aria-hidden />
              Tạo theo danh sách
            </button>
          </Hint>
        </div>
      </div>
    </div>
  );
}

/** The voice, format and prosody choices between the editor and the list, at its own height. */
export function VoiceControlPanel(props: VoiceControlPanelProps) {
  return (
    <section
      className={
        "flex shrink-0 flex-col gap-3 rounded-lg border border-border bg-card px-4 py-3"
      }
    >
      <header className="flex items-center justify-between">
        <h2 className="text-xs font-semibold tracking-wider text-muted-foreground uppercase">
          Bảng Điều Khiển Tạo Giọng Nói
        </h2>
        <button
          type="button"
          onClick={props.onReset}
          className={
            "flex items-center gap-1.5 rounded px-2 py-1 text-[11px] text-muted-foreground " +
            "hover:bg-secondary hover:text-foreground"
          }
        >
          <RotateCcw size={12} aria-hidden />
          Đặt lại mặc định
        </button>
      </header>
      {/*
        The widths are the columns' content; the lines between them sit in the gaps. Below
        1280 px the voice and the format share one column and the buttons' column narrows,
        so that the sliders keep room for their labelled steps.
      */}
      <div className="flex items-stretch gap-3 xl:gap-4">
        <div className="flex w-[272px] shrink-0 flex-col gap-3 xl:w-auto xl:flex-row xl:gap-4">
          <div className="xl:w-[240px] xl:shrink-0">
            <VoiceChoice {...props} />
          </div>
          <div className="xl:box-content xl:w-[180px] xl:shrink-0 xl:border-l xl:border-border xl:pl-4">
            <FormatAndFileName {...props} />
          </div>
        </div>
        <div className="min-w-0 flex-1 border-x border-border px-3 xl:px-4">
          <Sliders {...props} />
        </div>
        <div className="box-content w-[232px] shrink-0 xl:w-[340px]">
          <FlowButtons {...props} />
        </div>
      </div>
    </section>
  );
}
