import { useContext, useEffect, useState } from "react";

import { FacilitiesContext } from "../shell/facilities";

/** The machine's load as the program's get_hw_stats reports it. */
export interface HwStats {
  gpu_name: string | null;
  vram_used_mb: number;
  vram_total_mb: number;
  gpu_util_percent: number;
  cpu_percent: number;
}

export const initialHwStats: HwStats = {
  gpu_name: null,
  vram_used_mb: 0,
  vram_total_mb: 0,
  gpu_util_percent: 0,
  cpu_percent: 0,
};

const pollIntervalMs = 2000;

/**
 * The latest load figures, asked for at once and then every two seconds while the caller is
 * shown. A slow answer does not hold the next call back, so answers may overlap: the one that
 * arrives last wins. A failed call keeps the figures already shown.
 */
export function useHwStats(): HwStats {
  const { commands: loadCommands } = useContext(FacilitiesContext);
  const [stats, setStats] = useState(initialHwStats);

  useEffect(() => {
    let stopped = false;
    const poll = async () => {
      const commands = await loadCommands();
      if (!commands || stopped) return;
      try {
        const reply = await commands.getHwStats();
        if (!stopped) setStats(reply);
      } catch (error) {
        if (!stopped) console.error("Failed to fetch hw stats:", error);
      }
    };
    void poll();
    const timer = setInterval(() => void poll(), pollIntervalMs);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [loadCommands]);

  return stats;
}
