// The site's last build steps, under Node.js:
//   node finish_site.mjs png FILE...                 deflates PNGs written with stored blocks
//   node finish_site.mjs js EMSCRIPTEN_DIR IN OUT    shortens the local names and drops
//       comments and blanks, with the parser and printer that come with emscripten,
//       and asks the browser to compile the whole script at once
//   node finish_site.mjs inline HTML SCRIPT OUT      puts the script into the page, in
//       place of its <script src>, which saves the page a request before it starts
//   node finish_site.mjs worker TEMPLATE OUT SITE NAME...
//       writes the service worker for the site's files NAME..., versioned by their bytes,
//       with each one's SHA-256 (its first 32 hex digits)
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const kCrcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (const b of bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

function chunk(type, body) {
  const out = Buffer.alloc(12 + body.length);
  out.writeUInt32BE(body.length, 0);
  out.write(type, 4, 'latin1');
  body.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
  return out;
}

// The same image data, deflated at the highest level; the other chunks as they are.
function recompressPng(file) {
  const bytes = readFileSync(file);
  const kept = [];
  const data = [];
  for (let pos = 8; pos < bytes.length;) {
    const length = bytes.readUInt32BE(pos);
    const type = bytes.toString('latin1', pos + 4, pos + 8);
    const body = bytes.subarray(pos + 8, pos + 8 + length);
    if (type === 'IDAT') {
      if (data.length === 0) kept.push(null);  // where the image data goes
      data.push(body);
    } else {
      kept.push(chunk(type, Buffer.from(body)));
    }
    pos += 12 + length;
  }
  const packed = zlib.deflateSync(zlib.inflateSync(Buffer.concat(data)), { level: 9 });
  const parts = [bytes.subarray(0, 8), ...kept.map((part) => part || chunk('IDAT', packed))];
  writeFileSync(file, Buffer.concat(parts));
}

function writeWorker(template, out, site, names) {
  const hash = createHash('sha256');
  const hashes = [];
  for (const name of names) {
    const bytes = readFileSync(path.join(site, name));
    hash.update(name + '\0');
    hash.update(bytes);
    hashes.push(createHash('sha256').update(bytes).digest('hex').slice(0, 32));
  }
  const text = readFileSync(template, 'utf8')
      .replace('@VERSION@', hash.digest('hex').slice(0, 16))
      .replace('@FILES@', JSON.stringify(names))
      .replace('@HASHES@', JSON.stringify(hashes));
  writeFileSync(out, text);
}

// Local names only: properties, globals and strings keep theirs, so the
// program's glue still finds what it looks up by name.
function minifyScript(emscripten, input, output) {
  const require = createRequire(path.join(emscripten, 'tools', 'acorn-optimizer.js'));
  const acorn = require('acorn');
  const terser = require('../third_party/terser');
  const tree = terser.AST_Node.from_mozilla_ast(acorn.parse(readFileSync(input, 'utf8'), { ecmaVersion: 2021 }));
  tree.figure_out_scope({});
  tree.compute_char_frequency({});
  tree.mangle_names({});
  mkdirSync(path.dirname(output), { recursive: true });
  // Most functions of these scripts run while the page opens: the hint has
  // Chromium compile them all with the script (off the main thread for one
  // loaded from its own file) instead of each at its first call.
  writeFileSync(output, '//# allFunctionsCalledOnLoad\n' + tree.print_to_string({ beautify: false, comments: false }) + '\n');
}

const [command, ...rest] = process.argv.slice(2);
if (command === 'png') {
  for (const file of rest) recompressPng(file);
} else if (command === 'js') {
  minifyScript(...rest);
} else if (command === 'inline') {
  const [html, script, out] = rest;
  const name = path.basename(script);
  const tag = `<script src="${name}"></script>`;
  const page = readFileSync(html, 'utf8');
  if (!page.includes(tag)) throw new Error(`${html} has no ${tag}`);
  // A "</script" inside the code would end the element early.
  const code = readFileSync(script, 'utf8').trim().replaceAll('</script', '<\\/script');
  writeFileSync(out, page.replace(tag, () => `<script>${code}</script>`));
} else if (command === 'worker') {
  const [template, out, site, ...names] = rest;
  writeWorker(template, out, site, names);
} else {
  console.error('usage: finish_site.mjs png FILE... | js EMSCRIPTEN_DIR IN OUT | worker TEMPLATE OUT SITE NAME...');
  process.exit(2);
}
