// Lets any part of the unlocked view make the mascot bark without knowing
// where (or whether) it is drawn. The sidebar registers the mascot's handle
// while it shows it; barks with no mascot registered do nothing.
import { createContext, useContext, useMemo, useRef, type ReactNode } from "react";
import type { MascotHandle } from "./Mascot";

export interface MascotContextValue {
  /** Remembers the handle, or forgets it on null; usable as a callback ref. */
  register: (handle: MascotHandle | null) => void;
  bark: (n: number) => void;
}

const MascotContext = createContext<MascotContextValue | null>(null);

export function MascotProvider({ children }: { children: ReactNode }) {
  const handle = useRef<MascotHandle | null>(null);
  const value = useMemo<MascotContextValue>(
    () => ({
      register: (next) => {
        handle.current = next;
      },
      bark: (n) => handle.current?.bark(n),
    }),
    [],
  );
  return <MascotContext.Provider value={value}>{children}</MascotContext.Provider>;
}

export function useMascot(): MascotContextValue {
  const value = useContext(MascotContext);
  if (value === null) throw new Error("useMascot requires an unlocked vault");
  return value;
}
