// Layers shared by both logos, back to front: the rounded square, the spike
// ring (optionally turned about the centre) and the two discs.
import {
  backgroundCornerRadius,
  brandColors,
  innerDiscRadius,
  logoCanvas,
  logoCenter,
  ringRadius,
  spikeRingPath,
} from "./logoGeometry";

export function LogoBackdrop({ ringAngle = 0 }: { ringAngle?: number }) {
  return (
    <>
      <rect
        width={logoCanvas}
        height={logoCanvas}
        rx={backgroundCornerRadius}
        fill={brandColors.dark}
      />
      <path
        d={spikeRingPath}
        fill={brandColors.teal}
        transform={ringAngle === 0 ? undefined : `rotate(${ringAngle} ${logoCenter} ${logoCenter})`}
      />
      <circle cx={logoCenter} cy={logoCenter} r={ringRadius} fill={brandColors.teal} />
      <circle cx={logoCenter} cy={logoCenter} r={innerDiscRadius} fill={brandColors.slate} />
    </>
  );
}
