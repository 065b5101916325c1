// A private PulseAudio server with a null sink, and its monitor recorded by
// parec, as tests/pulse_test.cpp has them: what the sink gets is what a
// person would hear, sample for sample, with nothing of the user's own.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { scratch } from './setup.mjs';

export const rate = 44100;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function started(command, args, env, out, err) {
  const child = spawn(command, args, {
    env: { ...process.env, ...env },
    stdio: ['ignore', fs.openSync(out, 'w'), fs.openSync(err, 'w')],
  });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? 128)));
  child.on('error', () => {});
  return child;
}

async function ended(child, ms = 5000) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), ms);
  await child.exited;
  clearTimeout(timer);
}

export async function startPulse() {
  const dir = fs.mkdtempSync(path.join(scratch, 'pulse-'));
  for (const sub of ['home', 'run']) fs.mkdirSync(path.join(dir, sub));
  const socket = path.join(dir, 'pulse.sock');
  fs.writeFileSync(path.join(dir, 'server.pa'), 'load-module module-null-sink sink_name=umxnull\n' +
    `load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}\nset-default-sink umxnull\n`);
  const env = {
    HOME: path.join(dir, 'home'), XDG_RUNTIME_DIR: path.join(dir, 'run'),
    PULSE_RUNTIME_PATH: path.join(dir, 'run'), PULSE_SERVER: `unix:${socket}`,
  };
  const server = started('pulseaudio', ['-n', '--daemonize=no', '--system=no', '--exit-idle-time=-1',
    '--disable-shm', '--log-target=stderr', '-F', path.join(dir, 'server.pa')],
  env, path.join(dir, 'server.out'), path.join(dir, 'server.log'));
  const log = () => fs.readFileSync(path.join(dir, 'server.log'), 'utf8');
  const deadline = Date.now() + 10000;
  for (;;) {
    if (server.exitCode !== null) throw new Error(`pulseaudio ended at once:\n${log()}`);
    const info = spawnSync('pactl', ['info'], { env: { ...process.env, ...env }, timeout: 5000 });
    if (info.status === 0) break;
    if (Date.now() > deadline) {
      await ended(server);
      throw new Error(`pulseaudio did not come up:\n${log()}`);
    }
    await sleep(50);
  }
  return { dir, env, log, stop: () => ended(server) };
}

// parec on the sink's monitor, as raw 16-bit stereo at 44,100 Hz, in a file
// that grows as the server plays: its size is the recording's clock.
export async function record(pulse) {
  const file = path.join(pulse.dir, 'monitor.raw');
  const parec = started('parec', ['-d', 'umxnull.monitor', '--raw', '--format=s16le', `--rate=${rate}`,
    '--channels=2', '--latency-msec=5'], pulse.env, file, path.join(pulse.dir, 'parec.err'));
  const frames = () => { try { return Math.floor(fs.statSync(file).size / 4); } catch { return 0; } };
  const deadline = Date.now() + 10000;
  while (frames() === 0) {
    if (parec.exitCode !== null || Date.now() > deadline)
      throw new Error(`parec records nothing: ${fs.readFileSync(path.join(pulse.dir, 'parec.err'), 'utf8')}`);
    await sleep(10);
  }
  const samples = () => {
    const bytes = new Uint8Array(fs.readFileSync(file));  // a buffer of its own, aligned
    return new Int16Array(bytes.buffer, 0, Math.floor(bytes.length / 4) * 2);
  };
  const reach = async (count, ms = 5000) => {
    const until = Date.now() + ms;
    while (frames() < count && Date.now() < until) await sleep(10);
    return frames() >= count;
  };
  return { file, frames, samples, reach, stop: () => ended(parec) };
}
