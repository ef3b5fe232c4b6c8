// Times node's JSON.parse on the records benchmark's task list and sets the
// figures beside the C++ ones. Run by hand after building the benchmarks
// (a release build, so that the figures mean something):
//
//   node bench/json-parse-node.mjs <build dir>
//
// It writes the task list with bench_write_task_list, runs bench_records
// for the C++ figures, times JSON.parse itself, and prints the ratios.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const buildDir = process.argv[2] ?? 'build';
const folder = mkdtempSync(join(tmpdir(), 'corvane-bench-'));
const file = join(folder, 'task-list.json');

try {
  execFileSync(join(buildDir, 'bench', 'bench_write_task_list'), [file]);
  const text = readFileSync(file, 'utf8');

  // Warm up, then take the median of many runs.
  for (let i = 0; i < 20; i++) JSON.parse(text);
  const runs = [];
  for (let i = 0; i < 100; i++) {
    const start = process.hrtime.bigint();
    const value = JSON.parse(text);
    runs.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (value.tasks.length !== 2000) throw new Error('wrong task count');
  }
  runs.sort((a, b) => a - b);
  const node = runs[runs.length >> 1];

  const report = JSON.parse(execFileSync(join(buildDir, 'bench', 'bench_records'),
    ['--benchmark_format=json', '--benchmark_repetitions=5', '--benchmark_report_aggregates_only=true']));
  const median = (name) => {
    const row = report.benchmarks.find((b) => b.run_name === name && b.aggregate_name === 'median');
    return row.real_time; // milliseconds, as the benchmarks report them
  };
  const codec = median('RecordCodecDecodeTaskList');
  const simdjson = median('SimdjsonRawParse');
  const qjson = median('QJsonDocumentFromJson');
  const floor = median('SimdjsonParseAndEveryQString');

  const line = (label, ms) => console.log(`${label.padEnd(34)} ${ms.toFixed(2).padStart(7)} ms`);
  console.log(`task list: ${(Buffer.byteLength(text) / 1e6).toFixed(2)} MB, 2000 tasks`);
  line('record codec (parse + records)', codec);
  line('simdjson raw parse', simdjson);
  line('simdjson parse + every QString', floor);
  line('QJsonDocument::fromJson', qjson);
  line('node JSON.parse (median)', node);
  console.log(`codec / node JSON.parse:   ${(codec / node).toFixed(2)}  (goal at most 0.4)`);
  console.log(`codec / simdjson parse:    ${(codec / simdjson).toFixed(2)}  (target within 3)`);
  console.log(`QJsonDocument / codec:     ${(qjson / codec).toFixed(2)}`);
  console.log(`codec / (parse + QStrings): ${(codec / floor).toFixed(2)}  (goal at most 1.5)`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
