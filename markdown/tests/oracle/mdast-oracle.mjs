// Reference mdast trees for the conformance tests.
//
// The reference parser is used as a black box: each input is parsed with it and the tree is
// written in the reduced form the C++ tests compare against:
//   - keys whose value is null or undefined are dropped (array items are kept as they are);
//   - "position" becomes [startOffset, endOffset] in UTF-8 bytes of the input (the reference
//     counts UTF-16 code units); a node without a position keeps none;
//   - everything else is kept as the reference gives it.
// Settings: every GFM construct on (one or two tildes for strikethrough), YAML front matter
// only for cases that ask for it, math and MDX off. For the CommonMark suite the tree is also
// produced with every extension off, so the tests can check their HTML renderer on its own.
//
// Usage:
//   node mdast-oracle.mjs --out DIR [--conformance DIR]
//       writes DIR/commonmark.json, DIR/conformance.json, DIR/corpus.json, DIR/blemishes.json
//   node mdast-oracle.mjs --seeds DIR [--conformance DIR]
//       writes every case's Markdown into DIR, one file each (a fuzzing seed corpus)
//   node mdast-oracle.mjs --stdin [--frontmatter] [--commonmark]
//       reads one Markdown text from standard input and prints its reduced tree
import fs from 'node:fs';
import path from 'node:path';
import { fromMarkdown } from 'mdast-util-from-markdown';
import { gfm } from 'micromark-extension-gfm';
import { gfmFromMarkdown } from 'mdast-util-gfm';
import { frontmatter } from 'micromark-extension-frontmatter';
import { frontmatterFromMarkdown } from 'mdast-util-frontmatter';

import { blemishCases, commonmarkCases, conformanceCases } from './cases.mjs';
import { generateCorpus } from './corpus.mjs';

const BOM = '\uFEFF';

// byteOffsets(text)[i] is the UTF-8 byte offset of UTF-16 index i (i = text.length included).
function byteOffsets(text) {
  const map = new Array(text.length + 1);
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    map[i] = bytes;
    const unit = text.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      // A surrogate pair is one code point of four bytes; the low half maps to its end.
      map[i + 1] = bytes + 4;
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  map[text.length] = bytes;
  return map;
}

function reduce(node, map, shift) {
  if (Array.isArray(node)) return node.map((item) => reduce(item, map, shift));
  if (node === null || typeof node !== 'object') return node;
  const out = {};
  for (const [key, value] of Object.entries(node)) {
    if (value === null || value === undefined) continue;
    if (key === 'position') {
      out.position = [map[value.start.offset] + shift, map[value.end.offset] + shift];
    } else {
      out[key] = reduce(value, map, shift);
    }
  }
  return out;
}

export function referenceTree(markdown, { withFrontmatter = false, commonmarkOnly = false } = {}) {
  const extensions = [];
  const mdastExtensions = [];
  if (!commonmarkOnly) {
    extensions.push(gfm({ singleTilde: true }));
    mdastExtensions.push(gfmFromMarkdown());
  }
  if (withFrontmatter) {
    extensions.push(frontmatter(['yaml']));
    mdastExtensions.push(frontmatterFromMarkdown(['yaml']));
  }
  try {
    const tree = fromMarkdown(markdown, { extensions, mdastExtensions });
    // The reference drops a leading byte order mark and counts its offsets from after it.
    const bom = markdown.startsWith(BOM);
    const text = bom ? markdown.slice(1) : markdown;
    const mdast = reduce(tree, byteOffsets(text), bom ? 3 : 0);
    JSON.stringify(mdast); // a tree too deep to write fails here, as a failure of the reference
    return { mdast };
  } catch (error) {
    return { error: String(error && error.message ? error.message : error).slice(0, 200) };
  }
}

function withTrees(cases, alsoCommonmark) {
  return cases.map((c) => {
    const out = { ...c, ...referenceTree(c.markdown, { withFrontmatter: !!c.frontmatter }) };
    if (alsoCommonmark) {
      const cm = referenceTree(c.markdown, { commonmarkOnly: true });
      if (cm.mdast) out.commonmarkMdast = cm.mdast;
      else out.commonmarkError = cm.error;
    }
    return out;
  });
}

function main(argv) {
  const arg = (name) => {
    const i = argv.indexOf(name);
    return i >= 0 ? argv[i + 1] : undefined;
  };
  if (argv.includes('--stdin')) {
    const markdown = fs.readFileSync(0, 'utf8');
    const result = referenceTree(markdown, {
      withFrontmatter: argv.includes('--frontmatter'),
      commonmarkOnly: argv.includes('--commonmark'),
    });
    process.stdout.write(JSON.stringify(result.mdast ?? result, null, 1) + '\n');
    return;
  }
  const seeds = arg('--seeds');
  if (seeds) {
    fs.mkdirSync(seeds, { recursive: true });
    const dir = arg('--conformance');
    const cases = [...commonmarkCases(), ...(dir ? conformanceCases(dir) : []), ...generateCorpus(), ...blemishCases()];
    for (const c of cases) fs.writeFileSync(path.join(seeds, `${c.suite}-${c.number}.md`), c.markdown);
    return;
  }
  const out = arg('--out');
  if (!out) {
    process.stderr.write('usage: mdast-oracle.mjs --out DIR [--conformance DIR] | --stdin\n');
    process.exit(2);
  }
  fs.mkdirSync(out, { recursive: true });
  const write = (name, cases) => {
    const file = path.join(out, name);
    fs.writeFileSync(file + '.tmp', JSON.stringify(cases));
    fs.renameSync(file + '.tmp', file);
  };
  write('commonmark.json', withTrees(commonmarkCases(), true));
  const dir = arg('--conformance');
  write('conformance.json', dir ? withTrees(conformanceCases(dir), false) : []);
  write('corpus.json', withTrees(generateCorpus(), false));
  write('blemishes.json', withTrees(blemishCases(), false));
}

if (import.meta.url === `file://${process.argv[1]}`) main(process.argv.slice(2));
