// Shrinks a case on which our tree differs from the reference to a small input that still
// differs, and prints it with both trees.
//
//   node reduce.mjs --dump <build>/markdown/tests/markdown_tree_dump --case corpus:12 \
//        [--cases <build>/markdown/tests/oracle] [--frontmatter]
//   node reduce.mjs --dump ... --file input.md [--frontmatter]
//
// Trees are compared as the C++ tests do (reduced positions; a node the reference leaves
// without a position is compared without it), so what stays is a real difference.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { referenceTree } from './mdast-oracle.mjs';

const argv = process.argv.slice(2);
const arg = (name) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : undefined;
};

function reduceOurs(node) {
  if (Array.isArray(node)) return node.map(reduceOurs);
  if (node === null || typeof node !== 'object') return node;
  const out = {};
  for (const [key, value] of Object.entries(node)) {
    out[key] = key === 'position' ? [value.start.offset, value.end.offset] : reduceOurs(value);
  }
  return out;
}

function equal(ours, ref) {
  if (Array.isArray(ref)) {
    return Array.isArray(ours) && ours.length === ref.length && ref.every((item, i) => equal(ours[i], item));
  }
  if (ref === null || typeof ref !== 'object') return ours === ref;
  if (ours === null || typeof ours !== 'object' || Array.isArray(ours)) return false;
  const keys = new Set([...Object.keys(ours), ...Object.keys(ref)]);
  if (!('position' in ref)) keys.delete('position');
  for (const key of keys) if (!equal(ours[key], ref[key])) return false;
  return true;
}

const dump = arg('--dump');
let frontmatter = argv.includes('--frontmatter');
let input;
if (arg('--file')) {
  input = fs.readFileSync(arg('--file'), 'utf8');
} else if (arg('--case')) {
  const [suite, number] = arg('--case').split(':');
  const dir = arg('--cases') ?? path.join(path.dirname(dump), 'oracle');
  const files = ['commonmark.json', 'conformance.json', 'corpus.json', 'blemishes.json'];
  const found = files
    .flatMap((f) => JSON.parse(fs.readFileSync(path.join(dir, f), 'utf8')))
    .find((c) => c.suite === suite && String(c.number) === number);
  if (!found) throw new Error(`no case ${arg('--case')}`);
  input = found.markdown;
  frontmatter ||= !!found.frontmatter;
} else {
  process.stderr.write('usage: reduce.mjs --dump BIN (--case SUITE:N | --file F) [--frontmatter]\n');
  process.exit(2);
}

function trees(text) {
  const ours = reduceOurs(
    JSON.parse(execFileSync(dump, frontmatter ? ['--frontmatter'] : [], { input: text, maxBuffer: 1 << 28 }).toString()),
  );
  return { ours, ref: referenceTree(text, { withFrontmatter: frontmatter }).mdast };
}

function fails(text) {
  const { ours, ref } = trees(text);
  return ref !== undefined && !equal(ours, ref);
}

if (!fails(input)) {
  console.log('the trees are equal: nothing to reduce');
  process.exit(0);
}

// Delta debugging over pieces (lines first, then characters): drop chunks while it fails.
function shrink(pieces) {
  let chunk = Math.max(1, Math.floor(pieces.length / 2));
  while (chunk >= 1) {
    let removed = false;
    for (let start = 0; start < pieces.length; ) {
      const candidate = [...pieces.slice(0, start), ...pieces.slice(start + chunk)];
      if (candidate.length > 0 && fails(candidate.join(''))) {
        pieces = candidate;
        removed = true;
      } else {
        start += chunk;
      }
    }
    if (!removed) chunk = Math.floor(chunk / 2);
  }
  return pieces;
}

let text = shrink(input.match(/[^\r\n]*(\r\n|\r|\n)|[^\r\n]+$/g) ?? [input]).join('');
text = shrink([...text]).join('');
const { ours, ref } = trees(text);
console.log('input:     ' + JSON.stringify(text));
console.log('ours:      ' + JSON.stringify(ours));
console.log('reference: ' + JSON.stringify(ref));
