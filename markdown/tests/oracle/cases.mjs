// The example inputs of the conformance tests.
import fs from 'node:fs';
import path from 'node:path';
import spec from 'commonmark-spec';

const TAB_SIGN = /\u2192/g; // "→" stands for a tab in the example files

// The 652 examples of the CommonMark suite: number, section, Markdown and expected HTML.
export function commonmarkCases() {
  return spec.tests.map((t) => ({
    suite: 'commonmark',
    number: t.number,
    section: t.section,
    markdown: t.markdown.replace(TAB_SIGN, '\t'),
    html: t.html.replace(TAB_SIGN, '\t'),
  }));
}

const FENCE = '`'.repeat(32);

// Examples of one file in the same format: a line of 32 backticks and " example", the
// Markdown, a line ".", the expected HTML, and a closing line of 32 backticks.
export function examplesOfFile(text) {
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  const examples = [];
  let section = '';
  for (let i = 0; i < lines.length; i++) {
    const heading = /^#{1,6} +(.*)$/.exec(lines[i]);
    if (heading) section = heading[1];
    if (!lines[i].startsWith(FENCE + ' example')) continue;
    const extensions = lines[i].slice(FENCE.length + ' example'.length).trim();
    const markdown = [];
    const html = [];
    let part = markdown;
    for (i++; i < lines.length && lines[i] !== FENCE; i++) {
      if (part === markdown && lines[i] === '.') part = html;
      else part.push(lines[i] + '\n');
    }
    examples.push({
      section,
      extensions,
      markdown: markdown.join('').replace(TAB_SIGN, '\t'),
      html: html.join('').replace(TAB_SIGN, '\t'),
    });
  }
  return examples;
}

// Every example of every *.txt file in `dir`, numbered from 1 within its file.
export function conformanceCases(dir) {
  const files = fs.readdirSync(dir).filter((f) => f.endsWith('.txt')).sort();
  return files.flatMap((file) =>
    examplesOfFile(fs.readFileSync(path.join(dir, file), 'utf8')).map((e, i) => ({
      suite: file.replace(/\.txt$/, ''),
      number: i + 1,
      section: e.section,
      extensions: e.extensions,
      markdown: e.markdown,
    })),
  );
}

// Inputs on which the reference is known to be wrong, each with the kind of its blemish. The
// tests check that the reference still shows the blemish and that ours does not copy it.
export function blemishCases() {
  const cases = [
    // Autolink literals made by a pass after parsing: the reference gives them no position.
    ['autolink-without-position', 'see:www.x.com'],
    ['autolink-without-position', 'a\u3000www.example.jp/パス b'],
    ['autolink-without-position', '* 前:www.example.com/x 後'],
    // A leading U+FEFF is dropped there and the offsets forget it.
    ['leading-bom', '\uFEFF# 見出し\n\n本文\n'],
    ['leading-bom', '\uFEFF\uFEFFa'],
    // Very deep nesting makes the reference overflow its stack.
    ['deep-nesting', '> '.repeat(3000) + 'a\n'],
  ];
  return cases.map(([blemish, markdown], i) => ({ suite: 'blemish', number: i + 1, section: blemish, blemish, markdown }));
}
