/**
 * The Touch ID status as the Settings panel shows it: read when the panel
 * mounts and whenever `read` is called. Only the newest read counts, and
 * nothing counts after the panel has gone. A failed read leaves no status,
 * which hides the Touch ID controls; `read`'s promise still rejects with
 * the failure, for callers that report it.
 */
import { useCallback, useEffect, useRef, useState } from "react";
import { biometricsStatus } from "../commands";
import type { BiometricsStatus } from "../types";

export interface TouchIdStatus {
  status: BiometricsStatus | null;
  read: () => Promise<void>;
}

export function useTouchIdStatus(): TouchIdStatus {
  const [status, setStatus] = useState<BiometricsStatus | null>(null);
  const newest = useRef(0);
  const mounted = useRef(true);

  const read = useCallback(async () => {
    newest.current += 1;
    const ticket = newest.current;
    const counts = () => mounted.current && ticket === newest.current;
    try {
      const answer = await biometricsStatus();
      if (counts()) setStatus(answer);
    } catch (reason) {
      if (counts()) setStatus(null);
      throw reason;
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    read().catch(() => undefined);
    return () => {
      mounted.current = false;
    };
  }, [read]);

  return { status, read };
}
