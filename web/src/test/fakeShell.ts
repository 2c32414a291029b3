// A stand-in for the bridge the shell injects: records calls, answers them from a script and
// delivers events to the registered listeners.

import type { ShellEvent } from "../shell/bridge";

export interface Call {
  command: string;
  args: unknown;
}

type Answer = (args: unknown) => unknown;

export class FakeShell {
  calls: Call[] = [];
  answers = new Map<string, Answer>();
  listeners = new Map<string, Set<(event: ShellEvent<unknown>) => void>>();
  private nextId = 1;

  readonly bridge = {
    invoke: async (command: string, args: unknown = {}) => {
      this.calls.push({ command, args });
      const answer = this.answers.get(command);
      if (!answer) throw `Command ${command} not found`;
      return answer(args);
    },
    listen: async (event: string, handler: (event: ShellEvent<unknown>) => void) => {
      const set = this.listeners.get(event) ?? new Set();
      set.add(handler);
      this.listeners.set(event, set);
      return () => set.delete(handler);
    },
    assetUrl: (path: string) => `http://127.0.0.1:4000/secret/${encodeURIComponent(path)}`,
  };

  emit(event: string, payload: unknown) {
    for (const handler of this.listeners.get(event) ?? []) handler({ event, id: this.nextId++, payload });
  }

  listenerCount(event: string) {
    return this.listeners.get(event)?.size ?? 0;
  }

  install() {
    window.__shell = this.bridge;
    return this;
  }
}

export function removeShell() {
  delete window.__shell;
}
