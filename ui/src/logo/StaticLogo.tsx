// The logo at rest (open glyph, ring unturned), for places that do not animate
// such as the sidebar brand. Its size is in CSS pixels and ignores the text scale.
import { LogoBackdrop } from "./LogoParts";
import { brandColors, staticGlyphPath, staticGlyphTransform } from "./logoGeometry";

export interface StaticLogoProps {
  /** Width and height in CSS pixels. */
  size?: number;
}

export function StaticLogo({ size = 32 }: StaticLogoProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 512 512"
      role="img"
      aria-label="Quillory logo"
      focusable="false"
    >
      <LogoBackdrop />
      <path
        d={staticGlyphPath}
        fill={brandColors.light}
        fillRule="evenodd"
        transform={staticGlyphTransform}
      />
    </svg>
  );
}
