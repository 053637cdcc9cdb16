// Views of a held frame that show how an effect works, drawn on the page's canvas in place of
// the picture and never into the machine, a recording or a screenshot: the colour x-ray (every
// pixel of one palette index lit, the rest dimmed) and the difference view (every pixel whose
// index or colour is not what it was at the keyboard test before lit, the rest dimmed). Lit is white; dimmed
// is the pixel's own colour at a quarter, so that the picture still shows through.
'use strict';

window.QelViews = (() => {
  const kLit = 0xFFFFFFFF;  // the canvas's bytes R, G, B, A
  // A quarter of each of R, G and B, alpha kept.
  const dim = (c) => 0xFF000000 | ((c >>> 2) & 0x003F3F3F);

  // `shown`: the canvas's pixels (0xAABBGGRR), already the frame in its colours; `pixels` its
  // indices and `palette` its colours as on the canvas. `index` for the x-ray; `before`, the
  // frame of the test before ({pixels, palette}), for the difference view, or null when there
  // is none (the first frame: everything is new).
  function apply(view, shown, pixels, palette, index, before) {
    if (view === 'xray') {
      for (let i = 0; i < shown.length; ++i) shown[i] = pixels[i] === index ? kLit : dim(shown[i]);
    } else if (view === 'difference') {
      for (let i = 0; i < shown.length; ++i) {
        const changed = !before || before.pixels[i] !== pixels[i] ||
                        before.palette[before.pixels[i]] !== shown[i];
        shown[i] = changed ? kLit : dim(shown[i]);
      }
    }
  }

  // What the view shows, for the status and the on-screen display.
  function describe(view, index, beat) {
    if (view === 'xray') return `x-ray of colour ${index}`;
    if (view === 'difference') return `changed since frame ${beat - 1}`;
    return '';
  }

  return {apply, describe};
})();
