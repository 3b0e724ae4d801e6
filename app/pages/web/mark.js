// The Orlix mark as inline SVG, drawn in the text colour of its host.

// One row per shape, drawn in order: a filled shape, or a line of its own
// stroke width.
export const MARK_PATHS = Object.freeze([
  Object.freeze({ d: "M12.2,3H21V5H8.74Z", fill: true }),
  Object.freeze({ d: "M7.09,5.95H20.45V6.85H5.53Z", fill: true }),
  Object.freeze({ d: "M4,8.6H13", width: 1.5 }),
  Object.freeze({ d: "M4,10.8H20", width: 1.1 }),
  Object.freeze({ d: "M4,13.2H20", width: 1.1 }),
  Object.freeze({ d: "M10.25,14.65H20.55L19.7,16.15H10.25Z", fill: true }),
  Object.freeze({ d: "M3.55,17.15H18.7L17.8,18.05H3.55Z", fill: true }),
  Object.freeze({ d: "M3,19H16.85L14.85,21H3Z", fill: true }),
  Object.freeze({ d: "M20.55,19V21H18.55Z", fill: true }),
]);

const SVG = "http://www.w3.org/2000/svg";

// Appends the mark, `size` pixels wide and high, to `host`.
export function drawMark(host, size) {
  const svg = document.createElementNS(SVG, "svg");
  const attributes = {
    width: String(size),
    height: String(size),
    viewBox: "0 0 24 24",
    fill: "none",
    stroke: "currentColor",
    "stroke-width": "1.5",
    "stroke-linecap": "square",
    "stroke-linejoin": "miter",
    role: "presentation",
  };
  for (const [name, value] of Object.entries(attributes)) svg.setAttribute(name, value);
  for (const row of MARK_PATHS) {
    const path = document.createElementNS(SVG, "path");
    path.setAttribute("d", row.d);
    if (row.fill) {
      path.setAttribute("fill", "currentColor");
      path.setAttribute("stroke", "none");
    }
    if (row.width !== undefined) path.setAttribute("stroke-width", String(row.width));
    svg.appendChild(path);
  }
  host.appendChild(svg);
}
