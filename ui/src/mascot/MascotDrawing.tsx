// The mascot's figure on a 200 × 200 canvas: a tough blue-grey guard dog with
// a spiked teal collar. Parts that move are reported through `parts` so the
// bark can animate them; the rest motion (Mascot) moves the svg element, and
// with it the whole figure `all`, and the `eyes` group, found by its
// data-part attribute.
import { useMemo, type CSSProperties } from "react";
import { brandColors } from "../logo/logoGeometry";

export type MascotPartName = "headgrp" | "mouth" | "chin" | "smile" | "earl" | "earr";

export type MascotPartRefs = Partial<Record<MascotPartName, SVGGElement | null>>;

export const mascotLabel = "Quillory mascot, a tough blue-gray dog with a spiked teal collar";

const outline = "#12161c";
const coat = "#566879";
const face = "#7b8da3";
const pale = "#c3cdd9";
const chinGrey = "#aeb9c7";
const spikeGrey = "#d3dbe3";
const mouthDark = "#2a1a24";
const tongue = "#ef7f8e";
const fang = "#f4f1ea";

const line = { stroke: outline, strokeLinejoin: "round", strokeLinecap: "round" } as const;

/** Transform origin for a group that turns or scales about a point of the canvas. */
function pivot(x: number, y: number, extra?: CSSProperties): CSSProperties {
  return { transformBox: "view-box", transformOrigin: `${x}px ${y}px`, ...extra };
}

// Spikes hang from the collar's lower edge, the quadratic curve from (60, 158)
// through the control point (100, 178) to (140, 158).
const collarSpikes = [0.1, 0.26, 0.42, 0.58, 0.74, 0.9].map((t) => {
  const x = 60 + 80 * t;
  const y = 158 + 40 * t * (1 - t);
  const r = (v: number) => Math.round(v * 10) / 10;
  return `M${r(x - 3.2)} ${r(y - 0.5)}L${r(x + 3.2)} ${r(y - 0.5)}L${r(x)} ${r(y + 6)}Z`;
});

export function MascotDrawing({ parts }: { parts: MascotPartRefs }) {
  // One stable callback per part, so a re-render does not detach and re-attach them.
  const keep = useMemo(() => {
    const setters = new Map<MascotPartName, (element: SVGGElement | null) => void>();
    return (name: MascotPartName) => {
      let setter = setters.get(name);
      if (!setter) {
        setter = (element) => {
          parts[name] = element;
        };
        setters.set(name, setter);
      }
      return setter;
    };
  }, [parts]);
  return (
    <svg viewBox="0 0 200 200" role="img" aria-label={mascotLabel} focusable="false">
      <g data-part="all">
        {/* shoulders */}
        <path
          d="M8 200C10 176 36 160 66 156H134C164 160 190 176 192 200Z"
          fill={coat}
          strokeWidth={3}
          {...line}
        />
        {/* chest */}
        <path d="M76 166Q100 198 124 166Q100 176 76 166Z" fill={pale} />
        {/* neck */}
        <rect x={64} y={128} width={72} height={34} fill={coat} />
        {/* collar */}
        <path
          d="M60 146Q100 166 140 146V158Q100 178 60 158Z"
          fill={brandColors.teal}
          strokeWidth={2.4}
          {...line}
        />
        <path d={collarSpikes.join("")} fill={spikeGrey} strokeWidth={1.4} {...line} />
        {/* tag */}
        <path d="M100 168V172" strokeWidth={2} {...line} />
        <circle
          cx={100}
          cy={177.5}
          r={8.5}
          fill={brandColors.slate}
          stroke={brandColors.teal}
          strokeWidth={2.2}
        />
        <text
          x={100}
          y={181.6}
          textAnchor="middle"
          fontFamily="Inter, system-ui, sans-serif"
          fontSize={11}
          fontWeight={700}
          fill={brandColors.light}
        >
          Q
        </text>
        {/* head */}
        <g transform="rotate(-3 100 150)">
          <g data-part="headgrp" ref={keep("headgrp")} style={pivot(100, 150)}>
            <g data-part="earl" ref={keep("earl")} style={pivot(50, 62)}>
              <path d="M40 74L30 22L70 50Z" fill={coat} strokeWidth={3.5} {...line} />
              <path d="M44 64L38 34L60 52Z" fill={pale} opacity={0.55} />
            </g>
            <g data-part="earr" ref={keep("earr")} style={pivot(150, 62)}>
              <path d="M160 74L170 22L130 50Z" fill={coat} strokeWidth={3.5} {...line} />
              <path d="M156 64L162 34L140 52Z" fill={pale} opacity={0.55} />
            </g>
            <path
              d="M100 40C130 40 154 50 160 74C165 96 158 114 147 126C136 138 118 142 100 142C82 142 64 138 53 126C42 114 35 96 40 74C46 50 70 40 100 40Z"
              fill={face}
              strokeWidth={3.5}
              {...line}
            />
            {/* cheek shade */}
            <path
              d="M44 96C48 116 60 130 78 138C66 124 60 110 60 94ZM156 96C152 116 140 130 122 138C134 124 140 110 140 94Z"
              fill={coat}
              opacity={0.5}
            />
            {/* forehead blaze */}
            <path
              d="M100 44C107 56 109 70 105 82H95C91 70 93 56 100 44Z"
              fill={pale}
              opacity={0.9}
            />
            {/* muzzle */}
            <path
              d="M100 90C121 90 132 101 132 115C132 129 119 138 100 138C81 138 68 129 68 115C68 101 79 90 100 90Z"
              fill={pale}
              strokeWidth={2.4}
              {...line}
            />
            <g
              data-part="mouth"
              ref={keep("mouth")}
              style={pivot(100, 124, { transform: "scaleY(0.05)", opacity: 0 })}
            >
              <path d="M80 122C84 156 116 156 120 122Z" fill={mouthDark} />
              <ellipse cx={100} cy={144} rx={14} ry={7} fill={tongue} />
              <path d="M87 123H94L90.5 131ZM106 123H113L109.5 131Z" fill={fang} />
            </g>
            <g data-part="chin" ref={keep("chin")}>
              <path
                d="M84 132C88 145 112 145 116 132Q100 138 84 132Z"
                fill={chinGrey}
                strokeWidth={2.6}
                {...line}
              />
            </g>
            <g data-part="smile" ref={keep("smile")}>
              <path
                d="M100 106V121M100 121C94 128 86 128 81 123M100 121C106 128 114 128 119 123"
                fill="none"
                strokeWidth={3.2}
                {...line}
              />
              <path
                d="M75 116C72 123 74 130 80 134M125 116C128 123 126 130 120 134"
                fill="none"
                stroke={coat}
                strokeWidth={2.2}
                strokeLinecap="round"
                opacity={0.7}
              />
              <path d="M86 127H91L88.5 121.5ZM109 127H114L111.5 121.5Z" fill={fang} />
            </g>
            {/* nose */}
            <path
              d="M88 96C88 90 112 90 112 96C112 102 105 107 100 107C95 107 88 102 88 96Z"
              fill={brandColors.dark}
            />
            <ellipse cx={92} cy={94} rx={5} ry={2.2} fill={brandColors.light} opacity={0.3} />
            {/* brow wrinkles */}
            <path
              d="M90 60Q100 55 110 60M93 67Q100 63 107 67"
              fill="none"
              stroke={coat}
              strokeWidth={2}
              strokeLinecap="round"
            />
            <g data-part="eyes" style={pivot(100, 88)}>
              <path
                d="M72 88Q81 82 90 88Q81 92 72 88ZM110 88Q119 82 128 88Q119 92 110 88Z"
                fill={brandColors.dark}
              />
              <circle cx={83} cy={86.6} r={1.7} fill={brandColors.light} />
              <circle cx={121} cy={86.6} r={1.7} fill={brandColors.light} />
            </g>
            {/* frowning brow ridges */}
            <path
              d="M62 72L94 79L92 85L62 80ZM138 72L106 79L108 85L138 80Z"
              fill={coat}
              strokeWidth={2}
              {...line}
            />
            {/* scar */}
            <path d="M140 58L149 80" stroke={pale} strokeWidth={2.6} strokeLinecap="round" />
          </g>
        </g>
      </g>
    </svg>
  );
}
