// Play, Stop and Restart, as the window means them. The sound runs from the
// player worker straight to the audio worklet over a channel of their own;
// this side only starts and stops them and hears how far playback got.

const RATE = 44100;

const dataUrl = (blob) => new Promise((resolve, reject) => {
  const reader = new FileReader();
  reader.onload = () => resolve(reader.result);
  reader.onerror = () => reject(reader.error);
  reader.readAsDataURL(blob);
});

export class Playback {
  // onState(state, detail): 'loading' | 'playing' {seconds} | 'ended' |
  // 'stopped' | 'error' {message}, each for the play it names.
  constructor(onState) {
    this.onState = onState;
    this.context = null;
    this.node = null;
    this.starting = null;
    this.id = 0;
    this.current = null;
    // Whatever playback needs is fetched while the page loads: the worker
    // and its core start now, and the worklet's code waits as a blob. After
    // the page has loaded, nothing is asked of the network or the cache.
    this.worker = new Worker('player-worker.js');
    this.worker.onmessage = ({ data }) => this.fromWorker(data);
    this.workletUrl = fetch('worklet.js').then((response) => response.blob()).then((blob) =>
      // A page opened from the disk may start a worklet from a data: URL
      // only; served, the blob's URL is shorter to hand around.
      (location.protocol === 'file:' ? dataUrl(blob) : URL.createObjectURL(blob)));
  }

  // The context is made in the click's own turn, as the autoplay policy
  // wants; the rest of the set-up may follow.
  setUp() {
    if (this.starting) return this.starting;
    try {
      this.context = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
    } catch (_) {
      // The worklet then resamples to the device's rate itself.
      this.context = new AudioContext({ latencyHint: 'interactive' });
    }
    this.starting = (async () => {
      await this.context.audioWorklet.addModule(await this.workletUrl);
      this.node = new AudioWorkletNode(this.context, 'umx-output',
        { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
      this.node.connect(this.context.destination);
      const channel = new MessageChannel();
      this.node.port.postMessage({ type: 'port', port: channel.port1 }, [channel.port1]);
      this.worker.postMessage({ type: 'port', port: channel.port2 }, [channel.port2]);
      this.node.port.onmessage = ({ data }) => this.fromWorklet(data);
    })();
    return this.starting;
  }

  get sampleRate() {
    return this.context ? this.context.sampleRate : RATE;
  }

  // request: {path, file, module, section, loops, what, length (the
  // section's seconds once through, where known)}; restart picks up
  // the same module again from its section's start.
  async play(request, restart = false) {
    const id = ++this.id;
    this.current = { ...request, id };
    const ready = this.setUp();
    const resumed = this.context.resume();
    this.onState('loading', this.current);
    try {
      await ready;
      await resumed;
    } catch (error) {
      if (id === this.id) this.onState('error', { ...this.current, message: `No sound output: ${error && error.message || error}` });
      return;
    }
    if (id !== this.id) return;
    if (this.broken) {
      this.current = null;
      this.onState('error', { ...request, id, message: this.broken });
      return;
    }
    this.node.port.postMessage({ type: 'play', id });
    const { path, file, module, section, loops } = request;
    this.worker.postMessage({ type: 'play', id, path, file, module, section, loops, restart });
  }

  // Plays on from about `seconds` into the section: the worklet drops what
  // it holds, and the worker moves the module and renders from there under
  // a new id, so that nothing of the old position is heard after.
  seek(seconds) {
    if (!this.current || !this.current.started || !this.node) return;
    const id = ++this.id;
    this.current = { ...this.current, id, started: false };
    this.node.port.postMessage({ type: 'play', id });
    this.worker.postMessage({ type: 'seek', id, seconds });
  }

  // The worklet drops what it holds on its next audio quantum (3 ms), and
  // the worker renders nothing more.
  silence() {
    const was = this.current;
    this.id += 1;
    this.current = null;
    if (this.node) this.node.port.postMessage({ type: 'stop' });
    this.worker.postMessage({ type: 'stop' });
    return was;
  }

  stop() {
    const was = this.silence();
    if (was) this.onState('stopped', was);
  }

  fromWorker(data) {
    // A core that could not start fails every Play after, with its reason.
    if (data.type === 'error' && data.id === 0) this.broken = data.message;
    if (!this.current || data.id !== this.current.id) return;
    if (data.type === 'started') {
      this.current = { ...this.current, started: true, offset: 0 };
      this.onState('playing', { ...this.current, seconds: 0, rate: this.sampleRate });
    }
    if (data.type === 'sought') {
      // The worklet counts from the new position, which the worker says.
      this.current = { ...this.current, started: true, offset: data.seconds };
      this.onState('playing', { ...this.current, seconds: data.seconds, sought: true });
    }
    if (data.type === 'error') {
      const failed = this.silence();
      this.onState('error', { ...failed, message: data.message });
    }
  }

  fromWorklet(data) {
    if (!this.current || data.id !== this.current.id) return;
    const seconds = (this.current.offset || 0) + data.seconds;
    if (data.type === 'position') this.onState('playing', { ...this.current, seconds, starved: data.starved });
    if (data.type === 'ended') {
      const done = { ...this.current, seconds };
      this.current = null;
      this.onState('ended', done);
    }
  }
}
