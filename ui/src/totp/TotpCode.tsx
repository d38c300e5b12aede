// The entry detail's live two-factor code: the current code, a meter and the
// seconds left in its period, and a Copy button. The HMAC is computed once
// per period (and on every return to a visible page); the one-second tick
// only recounts the seconds. No timer runs while the document is hidden. A
// secret that does not parse, or a computation that fails, shows the failure
// text instead of a code.
import { useEffect, useMemo, useState } from "react";
import { computeTotp, parseTotp, splitTotpCode, TotpError, type TotpParams } from "../totp";
import { onPageVisibilityChange, pageHidden } from "../pageVisibility";
import { copyToClipboard } from "../vault/clipboard";

export interface TotpCodeProps {
  /** The entry's `totpSecret` as stored. */
  secret: string;
}

const tickMs = 1000;
const endingSeconds = 5;

export function TotpCode({ secret }: TotpCodeProps) {
  // Memoised so that a re-render of the detail does not restart the code.
  const params = useMemo(() => parseTotp(secret), [secret]);
  if (params instanceof TotpError) return <TotpFailure />;
  // Keyed by the secret: a new secret starts from scratch, with no code shown.
  return <LiveTotpCode key={secret} params={params} />;
}

function TotpFailure() {
  return (
    <div>
      <dt>Two-factor code</dt>
      <dd>This two-factor secret can&apos;t be read. Edit the entry to fix it.</dd>
    </div>
  );
}

interface Shown {
  code: string | null;
  secondsRemaining: number;
  period: number;
  /** The meter snaps back to full instead of animating. */
  jump: boolean;
}

function LiveTotpCode({ params }: { params: TotpParams }) {
  const [shown, setShown] = useState<Shown>({
    code: null,
    secondsRemaining: params.period,
    period: params.period,
    jump: false,
  });
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let active = true;
    let timer: ReturnType<typeof setInterval> | undefined;
    let lastCounter: number | null = null;
    let lastRemaining: number | null = null;
    let latestRequest = 0;

    const stop = () => {
      if (timer !== undefined) clearInterval(timer);
      timer = undefined;
    };
    const jumpsTo = (remaining: number) => lastRemaining !== null && remaining > lastRemaining;

    const tick = (forced: boolean) => {
      if (!active || pageHidden()) return;
      const now = Date.now();
      const seconds = Math.floor(now / 1000);
      const counter = Math.floor(seconds / params.period);
      if (!forced && counter === lastCounter) {
        const remaining = params.period - (seconds % params.period);
        const jump = jumpsTo(remaining);
        lastRemaining = remaining;
        setShown((current) => ({ ...current, secondsRemaining: remaining, jump }));
        return;
      }
      lastCounter = counter;
      const request = ++latestRequest;
      computeTotp(params, now).then(
        (computed) => {
          // A slower, older computation never replaces a newer code.
          if (!active || request !== latestRequest || pageHidden()) return;
          const jump = jumpsTo(computed.secondsRemaining);
          lastRemaining = computed.secondsRemaining;
          setShown({
            code: computed.code,
            secondsRemaining: computed.secondsRemaining,
            period: computed.period,
            jump,
          });
        },
        () => {
          if (!active) return;
          stop();
          setFailed(true);
        },
      );
    };

    const start = () => {
      stop();
      tick(true);
      if (!pageHidden()) timer = setInterval(() => tick(false), tickMs);
    };
    start();
    const stopListening = onPageVisibilityChange(() => (pageHidden() ? stop() : start()));
    return () => {
      active = false;
      stop();
      stopListening();
    };
  }, [params]);

  if (failed) return <TotpFailure />;

  const { code } = shown;
  const ending = code !== null && shown.secondsRemaining <= endingSeconds;
  const fill = code === null ? 0 : shown.secondsRemaining / shown.period;
  return (
    <div>
      <dt>Two-factor code</dt>
      <dd>
        <span className="totp-code">{code === null ? "—" : splitTotpCode(code)}</span>
        <span className={ending ? "totp-time totp-ending" : "totp-time"}>
          <span className="totp-meter" aria-hidden="true">
            <span
              className={shown.jump ? "totp-meter-fill jump" : "totp-meter-fill"}
              style={{ transform: `scaleX(${fill})` }}
            />
          </span>
          <span>{code === null ? "—" : `${shown.secondsRemaining}s`}</span>
        </span>
        <button
          type="button"
          className="ghost"
          aria-label="Copy two-factor code"
          disabled={code === null}
          onClick={() => {
            if (code !== null) void copyToClipboard(code);
          }}
        >
          Copy
        </button>
      </dd>
    </div>
  );
}
