// The audio thread's end of playback: a short queue of rendered chunks,
// topped up by asking the player worker directly (the page's own thread
// never carries sound), and dropped at once on Stop.
/* global sampleRate, currentFrame, registerProcessor, AudioWorkletProcessor */
'use strict';

const SOURCE_RATE = 44100;
const AHEAD_SECONDS = 0.4;       // enough to ride out a busy worker, little to throw away
const REPORT_SECONDS = 0.1;

class UmxOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.worker = null;          // MessagePort to the player worker
    this.clear(0);
    // Where the context cannot run at the modules' rate, each output frame
    // steps this far through the source, interpolating between frames.
    this.step = SOURCE_RATE / sampleRate;
    this.port.onmessage = ({ data }) => this.command(data);
  }

  clear(id) {
    this.id = id;
    this.chunks = [];
    this.offset = 0;             // in frames, into chunks[0]; fractional when resampling
    this.buffered = 0;           // frames queued
    this.asked = 0;              // frames asked for and not yet come
    this.ended = false;
    this.played = 0;             // source frames played
    this.reported = 0;
    this.starved = 0;            // quanta that found the queue empty before the end
  }

  command(data) {
    if (data.type === 'port') {
      this.worker = data.port;
      this.worker.onmessage = ({ data: chunk }) => this.receive(chunk);
    } else if (data.type === 'play') {
      this.clear(data.id);
      this.ask();
    } else if (data.type === 'stop') {
      this.clear(0);
    }
  }

  receive(data) {
    if (data.id !== this.id || this.id === 0) return;
    if (data.type === 'end') {
      this.ended = true;
      this.asked = 0;
      return;
    }
    const frames = data.samples.length / 2;
    this.chunks.push(data.samples);
    this.buffered += frames;
    this.asked = Math.max(0, this.asked - frames);
  }

  ask() {
    if (!this.worker || this.id === 0 || this.ended) return;
    const want = Math.ceil(AHEAD_SECONDS * SOURCE_RATE) - this.buffered - this.asked;
    if (want < 2048) return;
    this.asked += want;
    this.worker.postMessage({ type: 'need', id: this.id, frames: want });
  }

  // The source frame at this.offset, interpolated, from the queue's head.
  frameAt(channel) {
    const head = this.chunks[0];
    const whole = Math.floor(this.offset);
    const fraction = this.offset - whole;
    const a = head[whole * 2 + channel];
    if (fraction === 0) return a / 32768;
    const next = whole + 1 < head.length / 2 ? head : this.chunks[1];
    const index = whole + 1 < head.length / 2 ? whole + 1 : 0;
    const b = next ? next[index * 2 + channel] : a;
    return (a + (b - a) * fraction) / 32768;
  }

  process(_inputs, outputs) {
    const [left, right] = outputs[0];
    let i = 0;
    for (; i < left.length && this.chunks.length > 0; ++i) {
      left[i] = this.frameAt(0);
      right[i] = this.frameAt(1);
      this.offset += this.step;
      while (this.chunks.length > 0 && this.offset >= this.chunks[0].length / 2) {
        const frames = this.chunks.shift().length / 2;
        this.offset -= frames;
        this.buffered -= frames;
      }
      this.played += this.step;
    }
    left.fill(0, i);
    right.fill(0, i);
    if (i < left.length && this.id !== 0 && !this.ended && this.played > 0) this.starved += 1;
    if (this.id !== 0) this.report();
    this.ask();
    return true;
  }

  report() {
    const done = this.ended && this.chunks.length === 0;
    if (done || this.played - this.reported >= REPORT_SECONDS * SOURCE_RATE) {
      this.reported = this.played;
      this.port.postMessage({ type: done ? 'ended' : 'position', id: this.id, seconds: this.played / SOURCE_RATE, starved: this.starved });
    }
    if (done) this.clear(0);
  }
}

registerProcessor('umx-output', UmxOutput);
