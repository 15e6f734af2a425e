// Reads PNG files of 8-bit RGB (the headless front end's) or RGBA (a browser's)
// into RGB bytes; `opaque` tells whether every alpha was 255.
import { readFileSync } from 'node:fs';
import zlib from 'node:zlib';

export function readPng(file) {
  const bytes = readFileSync(file);
  let pos = 8;
  let width = 0, height = 0, channels = 3;
  const data = [];
  while (pos < bytes.length) {
    const length = bytes.readUInt32BE(pos);
    const type = bytes.toString('latin1', pos + 4, pos + 8);
    const body = bytes.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6)) throw new Error(`${file}: not 8-bit RGB or RGBA`);
      channels = body[9] === 6 ? 4 : 3;
      if (body[12] !== 0) throw new Error(`${file}: interlaced`);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    pos += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const value = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = (value + predictor) & 0xFF;
    }
  }
  if (channels === 3) return { width, height, rgb: pixels, opaque: true };
  const rgb = new Uint8Array(width * height * 3);
  let opaque = true;
  for (let i = 0; i < width * height; ++i) {
    rgb.set(pixels.subarray(i * 4, i * 4 + 3), i * 3);
    if (pixels[i * 4 + 3] !== 255) opaque = false;
  }
  return { width, height, rgb, opaque };
}
