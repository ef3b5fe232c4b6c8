// Times diff2html's parse (the parser of the common web diff viewers) on the
// real diff beside the app's whole path for the same diff, in one run, and
// prints the ratio. Run by hand after building bench_review_diff (a release
// build, so that the figures mean something):
//
//   node bench/review-diff-node.mjs <build dir>
//
// It makes the diff with make-real-diff.sh under <build dir>/bench/real-diff
// unless it is there, installs diff2html 3.5.0 with npm under
// <build dir>/bench/diff2html unless it is there, times diff2html's parse
// before and after the C++ benchmarks so both see the same load, and prints
// the medians and the ratio.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const benchSources = dirname(fileURLToPath(import.meta.url));
const buildDir = resolve(process.argv[2] ?? 'build');
const diffFolder = join(buildDir, 'bench', 'real-diff');
const diffPath = join(diffFolder, 'three.diff');
const parserFolder = join(buildDir, 'bench', 'diff2html');
const parserVersion = '3.5.0';

if (!existsSync(diffPath))
  execFileSync('sh', [join(benchSources, 'make-real-diff.sh'), diffFolder], { stdio: 'inherit' });
if (!existsSync(join(parserFolder, 'node_modules', 'diff2html', 'package.json')))
  execFileSync('npm', ['install', '--silent', '--no-save', '--prefix', parserFolder, `diff2html@${parserVersion}`],
    { stdio: 'inherit' });

const require = createRequire(join(parserFolder, 'package.json'));
const installed = require('diff2html/package.json').version;
if (installed !== parserVersion) throw new Error(`diff2html ${installed} installed, ${parserVersion} wanted`);
const { parse } = require('diff2html');

const text = readFileSync(diffPath, 'utf8');
const timeParse = (runs) => {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint();
    const files = parse(text);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (files.length === 0) throw new Error('diff2html read no files');
  }
  return times;
};
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

// Warm up, then half the runs before the C++ benchmarks and half after.
timeParse(5);
const before = timeParse(15);
const report = JSON.parse(execFileSync(join(buildDir, 'bench', 'bench_review_diff'),
  ['--benchmark_filter=RealDiff', '--benchmark_format=json', '--benchmark_repetitions=5',
    '--benchmark_report_aggregates_only=true'],
  { env: { ...process.env, CORVANE_REAL_DIFF: diffPath }, maxBuffer: 1 << 26 }));
const after = timeParse(15);
const node = median([...before, ...after]);

const figure = (name) => {
  const row = report.benchmarks.find((b) => b.run_name === name && b.aggregate_name === 'median');
  if (!row) throw new Error(`${name} did not run`);
  if (row.error_occurred) throw new Error(`${name}: ${row.error_message}`);
  return row.time_unit === 'us' ? row.real_time / 1000 : row.real_time;
};
const whole = figure('RealDiffWholePath');

// The two readings agree on what changed.
let added = 0;
let removed = 0;
for (const file of parse(text)) {
  added += file.addedLines;
  removed += file.deletedLines;
}
const numstat = readFileSync(join(diffFolder, 'three.numstat'), 'utf8').trim().split('\n');
let gitAdded = 0;
let gitRemoved = 0;
for (const row of numstat) {
  const [a, d] = row.split('\t');
  if (a !== '-') {
    gitAdded += Number(a);
    gitRemoved += Number(d);
  }
}

const line = (label, ms) => console.log(`${label.padEnd(40)} ${ms.toFixed(2).padStart(8)} ms`);
console.log(`diff: ${diffPath}: ${(Buffer.byteLength(text) / 1e6).toFixed(2)} MB, ` +
  `${text.split('\n').length - 1} lines, ${numstat.length} files, +${gitAdded} -${gitRemoved} (git numstat)`);
console.log(`diff2html ${installed} counts: +${added} -${removed}`);
line('app: decode, cut, prepare every file', whole);
line('  decode the UTF-8 text alone', figure('RealDiffDecodeText'));
line('  (before it: the task detail reply, JSON)', figure('RealDiffDecodeReply'));
line('  cut per file alone', figure('RealDiffCutPerFile'));
line('  prepare the whole diff as one', figure('RealDiffPrepareWhole'));
line('  review options, second call', figure('RealDiffReviewOptionsAgain'));
line('  tokenize a screenful (60 rows)', figure('RealDiffTokenizeScreenful'));
line(`diff2html ${installed} parse (median)`, node);
console.log(`app whole path / diff2html parse: ${(whole / node).toFixed(3)}  (target at most 0.2)`);
