// A deterministic corpus of mixed Markdown and Japanese prose for the tree comparisons.
//
// Every document is built from a fixed seed, so the corpus is the same on every machine and
// a failing document keeps its number. Documents mix containers (block quotes, lists,
// footnote definitions), tabs, LF, CR LF and CR line ends, reference definitions, tables,
// task items, autolink literals, raw HTML, character references and backslash escapes.

// mulberry32: a small, fast PRNG whose output depends on the seed alone.
function prng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = [
  '吾輩', 'は', '猫', 'である', '。', '名前', 'はまだ', '無い', '、', 'どこで', '生れた', 'か',
  'とんと', '見当', 'がつかぬ', '「', '」', '薄暗い', 'じめじめ', 'した', '所', 'で', 'ニャーニャー',
  '泣いて', 'いた', '事', 'だけ', 'は', '記憶', 'している', 'カタカナ', 'ひらがな', '東京', '漢字',
  '𠮷野家', '🍣', 'ｶﾞ', 'Ａ', '１２３', 'word', 'text', 'QUV', '—', '…', '（注）', '※',
];

const INLINE = [
  (r) => `*${r.prose(2)}*`,
  (r) => `**${r.prose(2)}**`,
  (r) => `_${r.prose(1)}_`,
  (r) => `__${r.prose(1)}__`,
  (r) => `***${r.prose(1)}***`,
  (r) => `*${r.prose(1)}**${r.prose(1)}**${r.prose(1)}*`,
  (r) => `\`${r.pick(['code', 'a`b', ' x ', '漢字', 'a  b'])}\``,
  (r) => `\`\`${r.pick(['a`b', '`', 'x'])}\`\``,
  (r) => `~~${r.prose(1)}~~`,
  (r) => `~${r.prose(1)}~`,
  (r) => `[${r.prose(1)}](http://example.com/${r.pick(['パス', 'a b', 'x?y=1', ''])} "${r.prose(1)}")`,
  (r) => `[${r.prose(1)}](<./文書 1.md>)`,
  (r) => `[${r.prose(1)}][${r.pick(['ref1', 'REF1', 'Ref 2', 'ない'])}]`,
  (r) => `[${r.pick(['ref1', 'ref 2', 'ｒｅｆ'])}]`,
  (r) => `[${r.pick(['ref1', 'Ref 2'])}][]`,
  (r) => `![${r.prose(1)}](image.png)`,
  (r) => `![${r.pick(['ref1', '図'])}]`,
  (r) => `<http://example.com/${r.pick(['a', '漢字', 'x_y'])}>`,
  (r) => `<user@example.com>`,
  (r) => r.pick(['www.example.com', 'www.example.jp/パス', 'https://example.com/a?b=c.', 'http://x.org/(a)']),
  (r) => r.pick(['mail@example.com', 'a.b-c@example.co.jp.', 'see:www.x.com', 'xhttps://a.b']),
  (r) => `[^${r.pick(['1', 'note', '注'])}]`,
  (r) => r.pick(['&amp;', '&copy;', '&#12354;', '&#x3042;', '&nbsp;', '&bogus;', '&#0;', '&ngE;']),
  (r) => r.pick(['\\*', '\\[', '\\\\', '\\_', '\\#', '\\あ', '\\~', '\\|']),
  (r) => r.pick(['<span class="x">', '</span>', '<!-- 注 -->', '<br/>', '<a href="x">', '<?p ?>']),
  (r) => `{${r.pick(['漢字', '東京'])}|${r.pick(['かんじ', 'とう|きょう'])}}`,
  (r) => r.pick(['*', '**', '_', '[', ']', '(', '!', '`', '~', '<', '&', '|']),
  (r) => `[${r.prose(1)}](${r.pick(['a', '<b', '(c', 'd "e'])}`,
];

// Constructs added in the second part of the corpus (documents after CORPUS_FIRST_PART), so
// the documents of the first part keep their numbers and texts.
const INLINE_EXTRA = [
  (r) => r.pick(['**「強調」**の後', '*。*', '__日本語__です', '「*括弧*」', '**（注）**は', '*a*「b」*c*']),
  (r) => r.pick(['~~「削除」~~', '~~~三つ~~~', '~a~~b~', '***強く*弱く**']),
  (r) => r.pick(['[リンク]: 本文', '[^注]: 途中', '![画像][ref1]', '[![図](a.png)](b)', '[a<span>b</span>](c)']),
  (r) => r.pick(['https://例え.jp/パス', 'www.example.com/a_b_', 'http://a.b/c)d(', 'ftp://x.y', 'x@y.z_']),
  (r) => r.pick(['&#X1F363;', '&#xD800;', '&#99999999;', '&amp;amp;', '&#65;&#x42;', '&ThickSpace;']),
  (r) => r.pick(['\\\\*', '\\`', '`\\`', '\\<br>', '\\&amp;', '\\\\']),
];

const BLOCKS_EXTRA = [
  (r) => ['> ' + r.line(), r.line(), '> ' + r.line()],
  (r) => r.pick([['<script>', 'var a = "*b*";', '</script>'], ['<pre>', '  *x*', '</pre>', r.line()],
    ['<custom-tag attr="1">', r.line()], ['<?php echo 1; ?>'], ['<!DOCTYPE html>'], ['<![CDATA[', 'x', ']]>'],
    ['<style>', 'p { }', '', '</style>'], ['</div>', r.line()]]),
  (r) => ['[ref1]:', '  http://example.com/複数行', '  "題名', '続き"'],
  (r) => [`[^note]: ${r.line()}`, '', '    - ' + r.line(), '    - ' + r.line(), '', '        code'],
  (r) => [r.line(), r.line(), r.pick(['---', '===', '- - -'])],
  (r) => ['-\t' + r.line(), '\t' + r.line(), '*\t\t' + r.line()],
  (r) => ['1. ' + r.line(), '   ```', '   ' + r.prose(2), '```', '2.', '', '3.  ' + r.line()],
  (r) => ['| ' + r.line() + ' |', '| :---: |', '| `a|b` \\| c |', '> ' + r.line()],
];

class Rand {
  constructor(seed, extended) {
    this.next = prng(seed);
    this.inline = extended ? [...INLINE, ...INLINE_EXTRA] : INLINE;
    this.blocks = extended ? [...BLOCKS, ...BLOCKS_EXTRA] : BLOCKS;
  }
  int(n) {
    return Math.floor(this.next() * n);
  }
  chance(p) {
    return this.next() < p;
  }
  pick(list) {
    return list[this.int(list.length)];
  }
  prose(words) {
    let out = '';
    for (let i = 0; i < words + this.int(3); i++) out += this.pick(WORDS);
    return out;
  }
  // One line of text with inline constructs between runs of prose.
  line() {
    let out = this.prose(2);
    const pieces = this.int(4);
    for (let i = 0; i < pieces; i++) {
      out += this.pick(['', ' ', '　']) + this.pick(this.inline)(this) + this.pick(['', ' ']) + this.prose(1);
    }
    return out;
  }
  paragraph() {
    const lines = [];
    const count = 1 + this.int(3);
    for (let i = 0; i < count; i++) {
      let line = this.line();
      if (i + 1 < count && this.chance(0.2)) line += this.pick(['  ', '\\', '\t']);
      lines.push(line);
    }
    return lines;
  }
}

const BLOCKS = [
  (r) => r.paragraph(),
  (r) => r.paragraph(),
  (r) => [`${'#'.repeat(1 + r.int(6))}${r.pick([' ', '\t', '  '])}${r.line()}${r.pick(['', ' #', ' ##  '])}`],
  (r) => [r.line(), r.pick(['===', '---', '  ==='])],
  (r) => [r.pick(['***', '---', '_ _ _', '* * *'])],
  (r) => {
    const fence = r.pick(['```', '~~~', '````']);
    const info = r.pick(['', 'js', 'ruby title="x"', 'c++ &amp; \\*', '日本語']);
    return [fence + info, r.prose(2), '\t' + r.prose(1), '', r.line(), fence];
  },
  (r) => [r.pick(['    ', '\t', '  \t']) + r.prose(2), r.pick(['    ', '\t']) + r.line()],
  (r) => [`[${r.pick(['ref1', 'Ref 2', 'ｒｅｆ', 'REF1'])}]: ${r.pick(['http://example.com/参照', '<a b>', '/url'])}${r.pick(['', ' "題名"', " '単引用'", ' (括弧)'])}`],
  (r) => [`[^${r.pick(['1', 'note', '注'])}]: ${r.line()}`, ...(r.chance(0.5) ? ['    ' + r.line()] : [])],
  (r) => {
    const columns = 1 + r.int(4);
    const align = () => r.pick(['---', ':--', '--:', ':-:', ' --- ']);
    const row = (n) => {
      const cells = [];
      for (let i = 0; i < n; i++) cells.push(r.chance(0.3) ? r.pick(r.inline)(r) : r.prose(1));
      return (r.chance(0.5) ? '| ' : '') + cells.join(' | ') + (r.chance(0.5) ? ' |' : '');
    };
    const lines = [row(columns), '|' + Array.from({ length: columns }, align).join('|') + '|'];
    const rows = r.int(4);
    for (let i = 0; i < rows; i++) lines.push(row(Math.max(1, columns + r.int(3) - 1)));
    if (r.chance(0.2)) lines.push(`a \\| b | ${r.prose(1)}`);
    return lines;
  },
  (r) => r.pick([['<div class="box">', r.line(), '</div>'], ['<!--', r.prose(2), '-->'], ['<table><tr><td>', r.line()], ['<details>', '', r.line(), '', '</details>']]),
];

function listItem(r, depth, marker) {
  const task = r.chance(0.3) ? r.pick(['[ ] ', '[x] ', '[X] ', '[ ]']) : '';
  const body = block(r, depth + 1);
  const indent = ' '.repeat(marker.length + 1);
  body[0] = marker + ' ' + task + body[0];
  for (let i = 1; i < body.length; i++) {
    if (body[i] !== '') body[i] = (r.chance(0.15) ? '' : indent) + body[i];
  }
  return body;
}

// One block, possibly a container holding further blocks.
function block(r, depth) {
  const kind = depth < 3 ? r.int(10) : 9;
  if (kind === 0) {
    const inner = blocks(r, depth + 1, 1 + r.int(2));
    return inner.map((l) => (l === '' && r.chance(0.5) ? '>' : r.pick(['> ', '>', '> ']) + l));
  }
  if (kind === 1 || kind === 2) {
    const ordered = kind === 2;
    const items = 1 + r.int(3);
    const start = r.pick([1, 1, 0, 3, 10]);
    const bullet = r.pick(['-', '*', '+']);
    const delim = r.pick(['.', ')']);
    const lines = [];
    for (let i = 0; i < items; i++) {
      if (i > 0 && r.chance(0.3)) lines.push('');
      lines.push(...listItem(r, depth, ordered ? `${start + i}${delim}` : bullet));
    }
    return lines;
  }
  return r.pick(r.blocks)(r);
}

function blocks(r, depth, count) {
  const lines = [];
  for (let i = 0; i < count; i++) {
    if (i > 0) lines.push(...(r.chance(0.8) ? [''] : r.chance(0.5) ? [] : ['', '']));
    lines.push(...block(r, depth));
  }
  return lines;
}

export const CORPUS_FIRST_PART = 600;
export const CORPUS_SIZE = 900;

export function generateDocument(seed) {
  const r = new Rand(seed * 7919 + 17, seed > CORPUS_FIRST_PART);
  const frontmatter = r.chance(0.1);
  const lines = frontmatter ? ['---', `title: ${r.prose(1)}`, '---'] : [];
  lines.push(...blocks(r, 0, 2 + r.int(5)));
  const eol = r.pick(['\n', '\n', '\n', '\r\n', '\r', 'mixed']);
  let text = '';
  for (const line of lines) text += line + (eol === 'mixed' ? r.pick(['\n', '\r\n', '\r']) : eol);
  if (r.chance(0.1)) text = text.replace(/(\r\n|\r|\n)$/, '');
  return { markdown: text, frontmatter };
}

export function generateCorpus(size = CORPUS_SIZE) {
  return Array.from({ length: size }, (_, i) => ({
    suite: 'corpus',
    number: i + 1,
    ...generateDocument(i + 1),
  }));
}
