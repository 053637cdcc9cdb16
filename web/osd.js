// The page's on-screen display: a few lines of text laid over the corner of the stage, above the
// canvas and never in it, so that what the page says reaches a fullscreen picture too and never
// a frame, a screenshot or a recording. It shows where a run stands (paused at N, the speed, REC
// and its time), the view and the readout while held, the last message for a few seconds, and
// at the start, for a few seconds, the keys that hold, shoot and record. osd=0 turns it off.
'use strict';

window.QelOsd = (() => {
  const kMessageMs = 3000, kHintMs = 5000;

  class Osd {
    constructor(element) {
      this.element = element;
      this.enabled = true;
      this.lines = {state: '', view: '', readout: '', message: '', hint: ''};
      this.timers = {};
    }
    setEnabled(on) {
      this.enabled = on;
      this.render();
    }
    set(line, text) {
      if (this.lines[line] === text) return;
      this.lines[line] = text;
      this.render();
    }
    // A line that goes after `ms`.
    flash(line, text, ms) {
      clearTimeout(this.timers[line]);
      this.set(line, text);
      this.timers[line] = setTimeout(() => this.set(line, ''), ms);
    }
    message(text) { this.flash('message', text, kMessageMs); }
    hint(text) { this.flash('hint', text, kHintMs); }
    render() {
      const shown = Object.entries(this.lines).filter(([, text]) => text);
      const lines = shown.map(([name, text]) => {
        const line = document.createElement('div');
        line.className = `osd-${name}`;
        line.textContent = text;
        return line;
      });
      this.element.replaceChildren(...lines);
      this.element.hidden = !this.enabled || lines.length === 0;
    }
  }

  return {Osd};
})();
