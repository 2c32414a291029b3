import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";

import {
  emotionSteps,
  pauseSteps,
  pitchSteps,
  speedSteps,
  StepSlider,
  type Step,
} from "./StepSlider";

/** The track spans x = 100 .. 300 on the page. */
const trackBox = { left: 100, width: 200, top: 0, height: 16, right: 300, bottom: 16, x: 100, y: 0 };

function renderSlider(steps: Step[], value: number) {
  const onChange = vi.fn();
  const view = render(<StepSlider label="Cao độ" steps={steps} value={value} onChange={onChange} />);
  const slider = screen.getByRole("slider", { name: "Cao độ" });
  vi.spyOn(slider, "getBoundingClientRect").mockReturnValue({ ...trackBox, toJSON: () => trackBox });
  return { slider, onChange, ...view };
}

const tickLabels = () => screen.queryAllByRole("button").map((button) => button.textContent);

describe("step lists", () => {
  it("hold the decimal constants themselves, so equality finds them", () => {
    expect(speedSteps.map((step) => step.value)).toEqual([
      0.5, 0.6, 0.7, 0.8, 0.9, 1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2,
    ]);
    expect(speedSteps.map((step) => step.label).join(" ")).toBe(
      "0.5x 0.6x 0.7x 0.8x 0.9x 1.0x 1.1x 1.2x 1.3x 1.4x 1.5x 1.6x 1.7x 1.8x 1.9x 2.0x",
    );
    expect(pitchSteps.map((step) => step.label)).toEqual(["-6", "-3", "0", "+3", "+6"]);
    expect(emotionSteps.map((step) => step.value)).toEqual([0, 25, 50, 75, 100]);
    expect(pauseSteps.map((step) => step.value)).toEqual([0, 30, 60, 90]);
  });
});

describe("StepSlider pointer", () => {
  it.each([
    ["on the first step", 100, -6],
    ["just short of halfway to the second", 124.9, -6],
    ["exactly halfway: the higher step", 125, -3],
    ["halfway between the last two", 275, 6],
    ["left of the track: the first step", 20, -6],
    ["right of the track: the last step", 900, 6],
  ])("pressing %s", (_, clientX, chosen) => {
    const { slider, onChange } = renderSlider(pitchSteps, 0);
    fireEvent.pointerDown(slider, { clientX, pointerId: 1 });
    expect(onChange).toHaveBeenCalledExactlyOnceWith(chosen);
  });

  it("follows the held pointer anywhere on the page until it is released", () => {
    const { slider, onChange } = renderSlider(pitchSteps, 0);
    fireEvent.pointerDown(slider, { clientX: 200, pointerId: 1 });
    fireEvent.pointerMove(document.body, { clientX: 260, pointerId: 1 });
    fireEvent.pointerMove(document.body, { clientX: 2000, pointerId: 1 });
    // Another finger on the screen is not the drag.
    fireEvent.pointerMove(document.body, { clientX: 0, pointerId: 2 });
    fireEvent.pointerUp(document.body, { clientX: 2000, pointerId: 1 });
    fireEvent.pointerMove(document.body, { clientX: 100, pointerId: 1 });
    expect(onChange.mock.calls).toEqual([[0], [3], [6]]);
  });

  it("lets a second finger neither start a drag nor steal the first one's", () => {
    const { slider, onChange } = renderSlider(pitchSteps, 0);
    fireEvent.pointerDown(slider, { clientX: 100, pointerId: 1 });
    fireEvent.pointerDown(slider, { clientX: 300, pointerId: 2 });
    fireEvent.pointerMove(document.body, { clientX: 300, pointerId: 2 });
    fireEvent.pointerMove(document.body, { clientX: 200, pointerId: 1 });
    expect(onChange.mock.calls).toEqual([[-6], [0]]);
  });

  it("starts afresh when the mouse presses again after a release it never saw", () => {
    const { slider, onChange } = renderSlider(pitchSteps, 0);
    fireEvent.pointerDown(slider, { clientX: 100, pointerId: 1 });
    fireEvent.pointerDown(slider, { clientX: 300, pointerId: 1 });
    fireEvent.pointerUp(document.body, { clientX: 300, pointerId: 1 });
    fireEvent.pointerMove(document.body, { clientX: 200, pointerId: 1 });
    expect(onChange.mock.calls).toEqual([[-6], [6]]);
  });

  it("stops following when it goes away in the middle of a drag", () => {
    const { slider, onChange, unmount } = renderSlider(pitchSteps, 0);
    fireEvent.pointerDown(slider, { clientX: 200, pointerId: 1 });
    unmount();
    fireEvent.pointerMove(document.body, { clientX: 100, pointerId: 1 });
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it("takes the keyboard focus when pressed", () => {
    const { slider } = renderSlider(pitchSteps, 0);
    fireEvent.pointerDown(slider, { clientX: 200, pointerId: 1 });
    expect(slider).toHaveFocus();
  });
});

describe("StepSlider keys", () => {
  it.each([
    ["ArrowUp at +6 changes nothing", pitchSteps, 6, "{ArrowUp}", []],
    ["ArrowRight at +6 changes nothing", pitchSteps, 6, "{ArrowRight}", []],
    ["ArrowDown at -6 changes nothing", pitchSteps, -6, "{ArrowDown}", []],
    ["ArrowLeft goes back a step", pitchSteps, 3, "{ArrowLeft}", [[0]]],
    ["ArrowDown goes back a step", pitchSteps, 3, "{ArrowDown}", [[0]]],
    ["ArrowUp goes on a step", speedSteps, 1, "{ArrowUp}", [[1.1]]],
    ["Home on speed chooses 0.5", speedSteps, 1.3, "{Home}", [[0.5]]],
    ["End chooses the last", pauseSteps, 30, "{End}", [[90]]],
    ["no step: ArrowLeft does nothing", pitchSteps, 1, "{ArrowLeft}", []],
    ["no step: ArrowUp chooses the first", pitchSteps, 1, "{ArrowUp}", [[-6]]],
    ["other keys are left alone", pitchSteps, 0, "{PageUp}a", []],
  ])("%s", async (_, steps, value, keys, calls) => {
    const { slider, onChange } = renderSlider(steps, value);
    slider.focus();
    await userEvent.keyboard(keys);
    expect(onChange.mock.calls).toEqual(calls);
  });

  it("keeps the page from scrolling on the keys it uses", () => {
    const { slider } = renderSlider(speedSteps, 1);
    expect(fireEvent.keyDown(slider, { key: "ArrowDown" })).toBe(false);
    expect(fireEvent.keyDown(slider, { key: "PageDown" })).toBe(true);
  });
});

describe("StepSlider labels", () => {
  it("on speed at 1.0 shows only the other round speeds and the bubble 1.0X", () => {
    const { slider, container } = renderSlider(speedSteps, 1);
    expect(tickLabels()).toEqual(["0.5x", "1.5x", "2.0x"]);
    expect(container).toHaveTextContent("1.0X");
    expect(slider).toHaveAttribute("aria-valuenow", "1");
    expect(slider).toHaveAttribute("aria-valuetext", "1.0x");
    expect(slider).toHaveAttribute("aria-valuemin", "0.5");
    expect(slider).toHaveAttribute("aria-valuemax", "2");
  });

  it("on a short list labels every step but the current one", () => {
    renderSlider(emotionSteps, 50);
    expect(tickLabels()).toEqual(["Trầm buồn", "Sâu lắng", "Sôi nổi", "Mãnh liệt"]);
    expect(screen.getByText("TỰ NHIÊN")).toBeInTheDocument();
  });

  it("with no current step labels every step and shows no bubble or value text", () => {
    const { slider } = renderSlider(pitchSteps, 1);
    expect(tickLabels()).toEqual(["-6", "-3", "0", "+3", "+6"]);
    expect(slider).not.toHaveAttribute("aria-valuetext");
  });

  it("chooses the step of a clicked label, and the bubble follows", async () => {
    function Controlled() {
      const [value, setValue] = useState(1);
      return <StepSlider label="Tốc độ" steps={speedSteps} value={value} onChange={setValue} />;
    }
    render(<Controlled />);
    await userEvent.click(screen.getByRole("button", { name: "2.0x" }));
    const slider = screen.getByRole("slider", { name: "Tốc độ" });
    expect(slider).toHaveAttribute("aria-valuetext", "2.0x");
    expect(tickLabels()).toEqual(["0.5x", "1.0x", "1.5x"]);
  });
});
