import { CircleCheckBig, Cpu, Download, LogOut, RotateCcw, Terminal, TriangleAlert } from "lucide-react";
import {
  useCallback,
  useContext,
  useEffect,
  useEffectEvent,
  useRef,
  useState,
  type ReactNode,
  type Ref,
} from "react";

import { failureText } from "../app/failureText";
import { useShellEvent } from "../app/useShellEvent";
import {
  applyProgress,
  firstMissingStep,
  missingSteps,
  setupSteps,
  stepState,
  type DownloadProgressPayload,
  type ProgressView,
  type SetupInputs,
  type SetupPhase,
  type StepNumber,
  type StepState,
} from "../lib/setupSteps";
import { FacilitiesContext } from "../shell/facilities";
import { ProgressBar } from "./ui/ProgressBar";
import { useFocusRescue } from "./ui/useFocusRescue";

type SetupWizardProps = SetupInputs & {
  onSetupComplete: () => void;
};

interface WizardState extends ProgressView {
  currentStep: StepNumber;
  title: string;
}

/** How long "Thiết lập thành công!" shows before the main screen takes over. */
const handOverDelayMs = 1500;

/**
 * The first-run screen: fetches the missing parts of the speech engine one after another and
 * hands over to the page once all are in place. Leaving it ends the program.
 */
export function SetupWizard({ onSetupComplete, ...given }: SetupWizardProps) {
  const facilities = useContext(FacilitiesContext);
  // What was missing when the wizard first showed stays its work: a retry fetches all of it
  // again, also the parts that a failed run had already fetched.
  const [inputs] = useState(given);
  const [state, setState] = useState<WizardState>(() => ({
    phase: "idle",
    currentStep: firstMissingStep(given, 1),
    title: "",
    percent: 0,
    logText: "",
    errorText: "",
  }));

  const followProgress = useCallback(
    (payload: DownloadProgressPayload) => setState((current) => applyProgress(current, payload)),
    [],
  );
  useShellEvent("download-progress", followProgress);

  // Each phase shows other buttons than the last: the focus moves on to the new ones.
  const card = useRef<HTMLElement>(null);
  useFocusRescue(card, state.phase);

  const handOver = useEffectEvent(onSetupComplete);
  useEffect(() => {
    if (state.phase !== "completed") return;
    const timer = setTimeout(() => handOver(), handOverDelayMs);
    return () => clearTimeout(timer);
  }, [state.phase]);

  async function runSetup() {
    const commands = await facilities.commands();
    if (!commands) return;
    setState((current) => ({ ...current, phase: "running", errorText: "" }));
    for (const step of missingSteps(inputs)) {
      setState((current) => ({
        ...current,
        currentStep: step.number,
        title: step.title,
        percent: 0,
        logText: "Đang kết nối...",
      }));
      try {
        await commands.downloadDependency({
          url: inputs[step.urlInput],
          targetName: step.archiveName,
        });
      } catch (failure) {
        setState((current) => ({ ...current, phase: "error", errorText: failureText(failure) }));
        return;
      }
    }
    setState((current) => ({
      ...current,
      phase: "completed",
      percent: 100,
      logText: "Hoàn tất cấu hình!",
    }));
  }

  // The close path of the window ends the program, and a running download with it.
  async function exitApp() {
    const windowOps = await facilities.window();
    if (!windowOps) return;
    try {
      await windowOps.close();
    } catch (error) {
      console.error("Lỗi khi thoát ứng dụng:", error);
    }
  }

  const exitButton = (text: string) => (
    <WizardButton look="secondary" icon={<LogOut className="size-4" />} onClick={exitApp}>
      {text}
    </WizardButton>
  );

  return (
    <WizardFrame cardRef={card}>
      {state.phase !== "completed" && (
        <StepIndicator inputs={inputs} phase={state.phase} currentStep={state.currentStep} />
      )}
      {state.phase === "idle" && (
        <>
          <PartList inputs={inputs} />
          <p className="mb-5 text-center text-[13px] leading-relaxed text-muted-foreground">
            Sorelvian AI là giải pháp chuyển văn bản thành giọng nói tiếng Việt tự nhiên, chuyên
            nghiệp, chạy hoàn toàn ngoại tuyến trên thiết bị của bạn để bảo vệ quyền riêng tư.
          </p>
          <div className="flex flex-col gap-3">
            <WizardButton look="primary" icon={<Download className="size-4" />} onClick={runSetup}>
              Bắt đầu thiết lập AI Engine
            </WizardButton>
            {exitButton("Thoát ứng dụng")}
          </div>
        </>
      )}
      {state.phase === "running" && (
        <>
          <RunProgress title={state.title} percent={state.percent} logText={state.logText} />
          <div className="mt-6">{exitButton("Dừng thiết lập & Thoát")}</div>
        </>
      )}
      {state.phase === "completed" && <SetupDone />}
      {state.phase === "error" && (
        <>
          <SetupFailure errorText={state.errorText} />
          <div className="mt-6 flex gap-3">
            <WizardButton look="primary" icon={<RotateCcw className="size-4" />} onClick={runSetup}>
              Thử lại
            </WizardButton>
            {exitButton("Hủy bỏ & Thoát")}
          </div>
        </>
      )}
    </WizardFrame>
  );
}

function WizardFrame({ cardRef, children }: { cardRef: Ref<HTMLElement>; children: ReactNode }) {
  return (
    <div className="relative h-screen w-full overflow-hidden bg-[#07080a] text-foreground">
      {/* Soft glows drawn as gradients: a blur filter, and a blurred backdrop behind the card,
          would be drawn again for every frame of the pulses on the card. */}
      <div aria-hidden className="pointer-events-none absolute inset-0">
        <div className="absolute -top-[27rem] -left-[25rem] size-[60rem] bg-[radial-gradient(closest-side,rgb(16_185_129/0.2)_25%,transparent)]" />
        <div className="absolute -right-[25rem] -bottom-[27rem] size-[60rem] bg-[radial-gradient(closest-side,rgb(16_185_129/0.1)_25%,transparent)]" />
      </div>
      {/* A window too low for the card scrolls it instead of cutting its top off. */}
      <div className="relative flex h-full flex-col overflow-y-auto p-6">
        <main
          ref={cardRef}
          tabIndex={-1}
          className="m-auto w-full max-w-lg rounded-2xl border border-white/5 bg-[#0d0e12]/80 p-7 shadow-2xl shadow-black/60 outline-none">
          <header className="mb-6 flex flex-col items-center text-center">
            <div className="mb-4 flex size-14 items-center justify-center rounded-2xl bg-linear-to-br from-accent to-emerald-700 shadow-lg shadow-accent/25">
              <Cpu aria-hidden className="size-7 text-white" />
            </div>
            <h1 className="text-xl font-bold tracking-wide">CẤU HÌNH SORELVIAN AI</h1>
            <p className="mt-1 text-sm text-muted-foreground">Khởi tạo công cụ AI</p>
          </header>
          {children}
        </main>
      </div>
    </div>
  );
}

const markLook: Record<StepState, string> = {
  completed: "bg-primary text-primary-foreground",
  active: "animate-pulse bg-accent text-accent-foreground shadow-[0_0_14px_rgb(16_185_129/0.7)]",
  error: "bg-destructive text-destructive-foreground",
  pending: "border border-border bg-muted text-muted-foreground",
};

const labelLook: Record<StepState, string> = {
  completed: "text-primary",
  active: "text-foreground",
  error: "text-destructive",
  pending: "text-muted-foreground",
};

function StepIndicator({
  inputs,
  phase,
  currentStep,
}: {
  inputs: SetupInputs;
  phase: SetupPhase;
  currentStep: StepNumber;
}) {
  return (
    <ol className="mb-6 flex">
      {setupSteps.map((step, index) => {
        const state = stepState(step.number, inputs[step.readyInput], phase, currentStep);
        const hasNext = index < setupSteps.length - 1;
        return (
          <li
            key={step.number}
            data-state={state}
            aria-current={state === "active" ? "step" : undefined}
            className="relative flex flex-1 flex-col items-center gap-2"
          >
            {hasNext && (
              <span
                aria-hidden
                className="absolute top-[13px] right-[calc(-50%+1.25rem)] left-[calc(50%+1.25rem)] h-0.5 overflow-hidden rounded-full bg-border/60"
              >
                <span
                  className={`block h-full bg-linear-to-r from-emerald-400 to-accent transition-[width] duration-500 ${
                    state === "completed" ? "w-full" : "w-0"
                  }`}
                />
              </span>
            )}
            <span
              className={`flex size-7 items-center justify-center rounded-full text-xs font-bold ${markLook[state]}`}
            >
              {state === "completed" ? "✓" : step.number}
            </span>
            <span className={`text-center text-xs font-medium ${labelLook[state]}`}>
              {step.label}
            </span>
          </li>
        );
      })}
    </ol>
  );
}

function PartList({ inputs }: { inputs: SetupInputs }) {
  return (
    <section className="mb-5 rounded-xl border border-border/60 bg-black/30 p-4">
      <h2 className="mb-3 text-sm font-semibold">Các thành phần cần thiết lập:</h2>
      <ul className="space-y-2">
        {setupSteps.map((step) => {
          const present = inputs[step.readyInput];
          return (
            <li key={step.number} className="flex items-center gap-2.5 text-xs text-secondary-foreground">
              <span
                aria-hidden
                className={`size-2 shrink-0 rounded-full ${present ? "bg-primary" : "animate-pulse bg-warning"}`}
              />
              <span>
                {step.partLine}
                <span className={present ? "text-primary" : "text-warning"}>
                  {present ? "Đã sẵn sàng" : step.missingText}
                </span>
              </span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

function RunProgress({ title, percent, logText }: { title: string; percent: number; logText: string }) {
  // The command does not cap its percent; the bar does.
  const filled = Math.min(percent, 100);
  return (
    <section>
      <p className="mb-4 animate-pulse text-center text-[13px] font-medium text-accent">{title}</p>
      <ProgressBar
        percent={filled}
        label="Tiến trình"
        className="h-2.5 w-full overflow-hidden rounded-full bg-muted"
        fillClassName="rounded-full bg-linear-to-r from-emerald-400 to-accent"
      />
      <div className="mt-2 flex justify-between text-xs text-muted-foreground">
        <span>Tiến trình</span>
        <span className="font-mono text-foreground">{`${percent}%`}</span>
      </div>
      <div className="mt-5 rounded-lg border border-border bg-black p-3 font-mono">
        <p className="mb-2 flex items-center gap-1.5 text-[10px] font-semibold tracking-widest text-muted-foreground">
          <Terminal aria-hidden className="size-3" />
          LOG TRẠNG THÁI
        </p>
        <pre
          aria-label="LOG TRẠNG THÁI"
          className="max-h-20 overflow-y-auto font-mono text-[11px] leading-relaxed break-all whitespace-pre-wrap text-primary/90"
        >
          {logText || "Đang khởi tạo hệ thống..."}
        </pre>
      </div>
    </section>
  );
}

function SetupDone() {
  return (
    <section className="flex flex-col items-center py-6 text-center">
      <div className="mb-5 flex size-20 items-center justify-center rounded-full bg-primary/15 shadow-[0_0_40px_rgb(16_185_129/0.35)]">
        <CircleCheckBig aria-hidden className="size-12 text-primary" />
      </div>
      <h2 className="text-xl font-bold">Thiết lập thành công!</h2>
      <p className="mt-2 animate-pulse text-sm text-muted-foreground">Đang khởi chạy Sorelvian AI...</p>
    </section>
  );
}

function SetupFailure({ errorText }: { errorText: string }) {
  return (
    <section role="alert">
      <div className="mb-4 flex flex-col items-center gap-3 text-center">
        <TriangleAlert aria-hidden className="size-10 text-destructive" />
        <h2 className="text-base font-semibold text-destructive">Không thể thiết lập AI Engine</h2>
      </div>
      <pre className="max-h-28 overflow-y-auto rounded-lg border border-destructive/30 bg-destructive/10 p-3 font-mono text-xs break-words whitespace-pre-wrap text-red-300">
        {errorText}
      </pre>
    </section>
  );
}

const buttonLook = {
  primary:
    "bg-primary text-primary-foreground shadow-lg shadow-primary/20 hover:bg-primary/90 font-semibold",
  secondary:
    "border border-border bg-secondary text-secondary-foreground hover:bg-secondary/70 hover:text-foreground font-medium",
};

function WizardButton({
  look,
  icon,
  onClick,
  children,
}: {
  look: keyof typeof buttonLook;
  icon: ReactNode;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={`flex w-full items-center justify-center gap-2 rounded-lg px-4 py-2.5 text-sm transition-colors ${buttonLook[look]}`}
    >
      {icon}
      {children}
    </button>
  );
}
