/** Whether a Touch ID status lets the lock screen offer Touch ID. */
import type { BiometricsStatus } from "../types";

/** The status the lock screen takes when biometrics_status fails: not usable. */
export const unusableStatus: BiometricsStatus = Object.freeze({
  available: false,
  enabled: false,
  allowedAfterBoot: false,
  reauthRequired: true,
  lockedOut: false,
  storeMode: null,
});

export function isUsable(status: BiometricsStatus | null): boolean {
  return (
    status !== null &&
    status.available &&
    status.enabled &&
    status.allowedAfterBoot &&
    !status.reauthRequired &&
    !status.lockedOut
  );
}
