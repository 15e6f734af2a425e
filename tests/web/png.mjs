// Reads PNG files of 8 bits: indexed or RGB (the headless front end's) or RGBA (a
// browser's), into RGB bytes; `opaque` tells whether every alpha was 255.
import { readFileSync } from 'node:fs';
import zlib from 'node:zlib';

export function readPng(file) {
  const bytes = readFileSync(file);
  let pos = 8;
  let width = 0, height = 0, channels = 3, palette = null;
  const data = [];
  while (pos < bytes.length) {
    const length = bytes.readUInt32BE(pos);
    const type = bytes.toString('latin1', pos + 4, pos + 8);
    const body = bytes.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || ![2, 3, 6].includes(body[9])) throw new Error(`${file}: not 8-bit indexed, RGB or RGBA`);
      channels = { 2: 3, 3: 1, 6: 4 }[body[9]];
      if (body[12] !== 0) throw new Error(`${file}: interlaced`);
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    pos += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  if (channels === 1 && !palette) throw new Error(`${file}: indexed without PLTE`);
  const stride = width * channels;
  const samples = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const value = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? samples[y * stride + x - channels] : 0;
      const b = y > 0 ? samples[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? samples[(y - 1) * stride + x - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      samples[y * stride + x] = (value + predictor) & 0xFF;
    }
  }
  if (channels === 3) return { width, height, rgb: samples, opaque: true };
  const rgb = new Uint8Array(width * height * 3);
  let opaque = true;
  for (let i = 0; i < width * height; ++i) {
    if (channels === 1) {
      if (samples[i] * 3 + 3 > palette.length) throw new Error(`${file}: index ${samples[i]} beyond the palette`);
      rgb.set(palette.subarray(samples[i] * 3, samples[i] * 3 + 3), i * 3);
    } else {
      rgb.set(samples.subarray(i * 4, i * 4 + 3), i * 3);
      if (samples[i * 4 + 3] !== 255) opaque = false;
    }
  }
  return { width, height, rgb, opaque };
}
