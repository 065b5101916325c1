// The playing section's position: a slider named Position, its elapsed and
// total time, and a move of it as a seek. Its length is the section's as
// the core timed it, once through: a play of several passes shows its
// position without the slider.
import { clock } from './list.js';

export function seekBar(bar, playback) {
  const slider = bar.querySelector('#position');
  const total = bar.querySelector('.np-total');
  let dragging = false;
  let playId = 0;

  const valueText = (seconds) => `${clock(seconds)} of ${total.textContent}`;

  slider.addEventListener('input', () => {
    dragging = true;
    slider.setAttribute('aria-valuetext', valueText(Number(slider.value)));
  });
  slider.addEventListener('change', () => {
    dragging = false;
    playback.seek(Number(slider.value));
  });
  // Released outside the slider, or by a key: the value was changed either way.
  slider.addEventListener('blur', () => { dragging = false; });

  return (state, play) => {
    const onePass = play.length > 0 && (play.loops === 1 || play.loopsBack === false);
    if (play.id !== playId && state === 'loading') {
      playId = play.id;
      dragging = false;
      total.textContent = play.length > 0 ? clock(play.length * (onePass ? 1 : play.loops)) : '';
      slider.max = String(play.length > 0 ? play.length : 0);
      slider.value = '0';
    }
    slider.disabled = !(state === 'playing' && onePass);
    slider.hidden = !(play.length > 0);
    if (state === 'playing' && !dragging && play.seconds !== undefined) {
      slider.value = String(Math.min(play.seconds, Number(slider.max)));
      slider.setAttribute('aria-valuetext', valueText(play.seconds));
    }
  };
}
