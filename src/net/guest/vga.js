// SPDX-License-Identifier: GPL-2.0-or-later
// The guest's copy of the host's text screen and its VGA image, pixel for
// pixel as the game's own rasteriser draws it: 720 x 400 pixels for the 25
// rows, cells of 9 x 16 pixels at 80 columns and 18 x 16 at 40 (each glyph
// pixel doubled across), the 8 x 16 glyphs of code page 437, the 9th pixel
// column repeating the 8th for the line-drawing codes 0xC0..0xDF (the
// background for every other code), every attribute through the 16 palette
// registers to its 6-bit EGA colour. The border is palette register 0's
// colour, shown around the image.
//
// The guest may show the players in colours that every player tells
// apart, as the game's own displays can (src/platform/player_colours.h):
// on the round's 40-column screen a foreground of attribute 1..4 shows the
// player's distinct colour while its register holds the round's colour for
// that player (a flash's white stays), backgrounds stay, and each base
// (code 178 in colour p on black, in the playing field) shows its player's
// number on the player's colour, black on a light one, white on a dark one.

export const VGA_WIDTH = 720;
export const VGA_HEIGHT = 400;
export const ROWS = 25;
export const MAX_COLS = 80;
const CELL_HEIGHT = 16;

// The standard EGA palette the screen starts with.
export const DEFAULT_PALETTE = [0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63];

// A 6-bit EGA colour (0..63) as [r, g, b]: bits 0..2 add blue, green, red
// at two thirds (0xAA), bits 3..5 add them at one third (0x55).
export function egaRgb(colour) {
  const level = (twoThirds, oneThird) => ((colour >> twoThirds) & 1) * 0xaa + ((colour >> oneThird) & 1) * 0x55;
  return [level(2, 5), level(1, 4), level(0, 3)];
}

// Player n's colour (index 0 unused) as the round's palette shows it, and
// as the distinct colours show it.
export const ROUND_PLAYER_COLOURS = [0, 1, 48, 13, 4];
export const DISTINCT_PLAYER_COLOURS = [0, 1, 22, 47, 4];

// The colour (0..63) each attribute's foreground shows.
export function shownForegrounds(screen, distinct) {
  const shown = Array.from(screen.palette, (c) => c & 63);
  if (!distinct || screen.width !== 40) return shown;
  for (let p = 1; p <= 4; ++p) if (shown[p] === ROUND_PLAYER_COLOURS[p]) shown[p] = DISTINCT_PLAYER_COLOURS[p];
  return shown;
}

// A base's number: black on a light colour, white on a dark one.
function numberOn(colour) {
  const [r, g, b] = egaRgb(colour);
  return 299 * r + 587 * g + 114 * b >= 128 * 1000 ? 0 : 63;
}

export function egaCss(colour) {
  const [r, g, b] = egaRgb(colour);
  return `rgb(${r}, ${g}, ${b})`;
}

// The text screen as the host last described it: width, the 25 x 80 cells
// (code and attribute; at 40 columns only the first 40 of each row show),
// the 16 palette registers and the border's colour.
export class TextScreen {
  constructor() {
    this.width = 80;
    this.chars = new Uint8Array(ROWS * MAX_COLS).fill(32);
    this.attrs = new Uint8Array(ROWS * MAX_COLS).fill(7);
    this.palette = Uint8Array.from(DEFAULT_PALETTE);
    this.border = 0;
  }
}

// Draws a TextScreen into a 720 x 400 RGBA image, redrawing only the cells
// whose code or shown colours changed since the last update (all of them
// after a change of width).
export class VgaRasteriser {
  // font: 256 glyphs of 16 rows, one byte a row, bit 7 the leftmost pixel.
  constructor(font) {
    if (!(font instanceof Uint8Array) || font.length !== 256 * CELL_HEIGHT) {
      throw new Error(`the VGA font has ${font && font.length} bytes, not ${256 * CELL_HEIGHT}`);
    }
    this.image = new ImageData(VGA_WIDTH, VGA_HEIGHT);
    this.pixels = new Uint32Array(this.image.data.buffer);
    // Each glyph row widened to the cell's 9 columns, bit 8 the leftmost.
    this.rows = new Uint16Array(256 * CELL_HEIGHT);
    for (let code = 0; code < 256; ++code) {
      const lineGraphics = code >= 0xc0 && code <= 0xdf;
      for (let y = 0; y < CELL_HEIGHT; ++y) {
        const bits = font[code * CELL_HEIGHT + y];
        this.rows[code * CELL_HEIGHT + y] = (bits << 1) | (lineGraphics ? bits & 1 : 0);
      }
    }
    // The 64 colours as the image's 32-bit pixels (RGBA bytes in memory).
    const little = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
    this.colours = new Uint32Array(64);
    for (let c = 0; c < 64; ++c) {
      const [r, g, b] = egaRgb(c);
      this.colours[c] = little ? ((0xff << 24) | (b << 16) | (g << 8) | r) >>> 0 : ((r << 24) | (g << 16) | (b << 8) | 0xff) >>> 0;
    }
    // What each cell was drawn with: code, foreground and background colour.
    this.drawn = new Int32Array(ROWS * MAX_COLS).fill(-1);
    this.width = 0;
    // The players in the distinct colours (from the next update on).
    this.distinct = false;
    this.pixels.fill(this.colours[0]);
  }

  // Brings the image up to date; returns the changed rectangle {x, y, w, h}
  // or null when no pixel changed.
  update(screen) {
    if (screen.width !== this.width) {
      this.drawn.fill(-1);
      this.width = screen.width;
    }
    const cellWidth = VGA_WIDTH / this.width;
    const widen = cellWidth / 9;
    const foregrounds = shownForegrounds(screen, this.distinct);
    const numbered = this.distinct && this.width === 40;
    let left = VGA_WIDTH, top = VGA_HEIGHT, right = 0, bottom = 0;
    for (let row = 0; row < ROWS; ++row) {
      for (let col = 0; col < this.width; ++col) {
        const i = row * MAX_COLS + col;
        let code = screen.chars[i];
        const attr = screen.attrs[i];
        let fg = foregrounds[attr & 0x0f];
        let bg = screen.palette[(attr >> 4) & 0x07] & 63;
        const player = attr & 0x0f;
        if (numbered && code === 178 && attr < 16 && player >= 1 && player <= 4 && row >= 1 && row <= 21 && col >= 1 && col <= 20) {
          bg = foregrounds[player];
          fg = numberOn(bg);
          code = 48 + player;  // its number
        }
        const key = (code << 12) | (fg << 6) | bg;
        if (this.drawn[i] === key) continue;
        this.drawn[i] = key;
        const fgPixel = this.colours[fg];
        const bgPixel = this.colours[bg];
        const x0 = col * cellWidth;
        const y0 = row * CELL_HEIGHT;
        for (let y = 0; y < CELL_HEIGHT; ++y) {
          const mask = this.rows[code * CELL_HEIGHT + y];
          let p = (y0 + y) * VGA_WIDTH + x0;
          for (let x = 0; x < cellWidth; ++x) {
            this.pixels[p++] = mask & (0x100 >> ((x / widen) | 0)) ? fgPixel : bgPixel;
          }
        }
        if (x0 < left) left = x0;
        if (y0 < top) top = y0;
        if (x0 + cellWidth > right) right = x0 + cellWidth;
        if (y0 + CELL_HEIGHT > bottom) bottom = y0 + CELL_HEIGHT;
      }
    }
    return right > left ? { x: left, y: top, w: right - left, h: bottom - top } : null;
  }
}

// Where the image goes in an area of areaW x areaH device pixels, as the
// game's window places it: the VGA text mode's 4:3 shape (each pixel 1.35
// times as tall as wide) with 8 pixels of border around it, as large as
// fits, and the whole multiples it is first drawn at with nearest-neighbour
// (at or above the size shown), from which it is scaled smoothly to its
// place: crisp at any size, no column dropped or doubled.
export const BORDER_PIXELS = 8;
export const PIXEL_ASPECT = 1.35;

export function layoutFor(areaW, areaH) {
  const framedW = VGA_WIDTH + 2 * BORDER_PIXELS;
  const framedH = (VGA_HEIGHT + 2 * BORDER_PIXELS) * PIXEL_ASPECT;
  const scale = Math.max(0, Math.min(areaW / framedW, areaH / framedH));
  const w = Math.max(1, Math.round(VGA_WIDTH * scale));
  const h = Math.max(1, Math.round(VGA_HEIGHT * PIXEL_ASPECT * scale));
  const step = (shown, source) => Math.max(1, Math.ceil(shown / source - 1e-6));
  return { x: Math.floor((areaW - w) / 2), y: Math.floor((areaH - h) / 2), w, h,
           stepX: step(w, VGA_WIDTH), stepY: step(h, VGA_HEIGHT) };
}
