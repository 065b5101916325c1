// What plays, shown once on the page (the bar) and on the module that plays,
// and said once through the live region, not at every tick.

const clock = (seconds) => {
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
};

export function nowPlaying(say, bar, list) {
  const what = bar.querySelector('.np-what');
  const time = bar.querySelector('.np-time');
  let marked = null;

  function mark(element, state) {
    if (marked && marked !== element) marked.removeAttribute('data-playing');
    marked = element;
    if (element) element.setAttribute('data-playing', state);
  }

  return (state, play) => {
    const name = `${play.what}, section ${play.section}` + (play.loops > 1 ? `, ${play.loops} times` : '');
    bar.hidden = false;
    bar.dataset.state = state;
    switch (state) {
      case 'loading':
        mark(play.element, 'loading');
        what.textContent = `Loading ${name}`;
        time.textContent = '';
        break;
      case 'playing':
        // A device the context could not open at 44,100 Hz gets the sound
        // resampled by the worklet: said once, as it starts.
        // A move within it is not a new start.
        if (play.seconds === 0 && !play.sought) {
          const resampled = play.rate && play.rate !== 44100 ? ` (resampled to ${play.rate} Hz)` : '';
          say(`Playing ${name}${resampled}.`);
        }
        mark(play.element, 'playing');
        // Quanta the worklet found empty: 0 unless playback stuttered.
        bar.dataset.starved = play.starved || 0;
        what.textContent = `Playing ${name}`;
        time.textContent = clock(play.seconds);
        break;
      case 'ended':
        mark(null);
        what.textContent = `Played ${name}`;
        time.textContent = clock(play.seconds);
        say(`Finished ${name}.`);
        break;
      case 'stopped':
        mark(null);
        what.textContent = `Stopped ${name}`;
        say('Stopped.');
        break;
      default:
        mark(null);
        what.textContent = `Cannot play ${play.what}`;
        time.textContent = '';
        say(`Cannot play ${play.what}: ${play.message}`);
        break;
    }
    if (!list.contains(play.element)) mark(null);
  };
}
