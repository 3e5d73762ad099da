// The charts of a condition's page drawn from the compact numbers the page
// holds (docs/formats.md, "A condition page's chart data"), so that the page
// carries a few KB of numbers instead of the markup of every corner:
//   svg.timeline[data-edges]: the x of each bucket's left edge, then the last
//     one's right;
//   path.cut[data-columns], path.ref[data-columns] in it: each bucket's top
//     and bottom of the band, "." for a bucket without the delay; the band is
//     outlined as chart_geometry.cpp's bandOutlines does, and its d written as
//     condition_page.cpp wrote it (H and V where the way is straight);
//   polyline[data-points]: the curve's points, its points attribute.
// Coordinates are in tenths of a px, each number a base-64 VLQ (the sign in
// its lowest bit, five bits a character, the low ones first, 32 added while
// more follow) of its difference from the one before of its kind.
(function () {
  'use strict';
  const DIGITS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

  // The numbers of `text`, null standing for each '.'.
  function numbers(text) {
    const out = [];
    let value = 0;
    let scale = 1;
    for (let i = 0; i < text.length; ++i) {
      const c = text[i];
      if (c === '.') {
        out.push(null);
        continue;
      }
      const digit = DIGITS.indexOf(c);
      if (digit < 0) return null;
      value += (digit % 32) * scale;
      scale *= 32;
      if (digit >= 32) continue;
      out.push(value % 2 === 1 ? -(value - 1) / 2 : value / 2);
      value = 0;
      scale = 1;
    }
    return value === 0 && scale === 1 ? out : null;
  }

  // A coordinate in tenths of a px as SVG reads it in px: "12.3", "-4", "0".
  function px(tenths) {
    const whole = Math.floor(Math.abs(tenths) / 10);
    const rest = Math.abs(tenths) % 10;
    return (tenths < 0 ? '-' : '') + whole + (rest !== 0 ? '.' + rest : '');
  }

  function moves(points) {
    let d = '';
    for (let i = 0; i < points.length; ++i) {
      const [x, y] = points[i];
      if (i === 0) {
        d += 'M' + px(x) + ' ' + px(y);
      } else if (y === points[i - 1][1]) {
        d += 'H' + px(x);
      } else if (x === points[i - 1][0]) {
        d += 'V' + px(y);
      } else {
        d += 'L' + px(x) + ' ' + px(y);
      }
    }
    return d;
  }

  // The band's d from its columns and the buckets' edges, or null.
  function band(edges, text) {
    const read = numbers(text);
    if (read === null) return null;
    const tops = [];
    const bottoms = [];
    let top = 0;
    for (let i = 0; i < read.length; ++i) {
      if (read[i] === null) {
        tops.push(null);
        bottoms.push(null);
        continue;
      }
      if (i + 1 >= read.length || read[i + 1] === null) return null;
      top += read[i];
      tops.push(top);
      bottoms.push(top + read[i + 1]);
      ++i;
    }
    if (edges.length !== tops.length + 1) return null;
    let d = '';
    for (let first = 0; first < tops.length; ++first) {
      if (tops[first] === null) continue;
      let last = first;
      while (last + 1 < tops.length && tops[last + 1] !== null) ++last;
      const outline = [[edges[first], tops[first]]];
      for (let i = first; i < last; ++i) {
        if (tops[i + 1] === tops[i]) continue;
        outline.push([edges[i + 1], tops[i]], [edges[i + 1], tops[i + 1]]);
      }
      outline.push([edges[last + 1], tops[last]], [edges[last + 1], bottoms[last]]);
      for (let i = last; i > first; --i) {
        if (bottoms[i - 1] === bottoms[i]) continue;
        outline.push([edges[i], bottoms[i]], [edges[i], bottoms[i - 1]]);
      }
      outline.push([edges[first], bottoms[first]]);
      d += moves(outline) + 'z';
      first = last;
    }
    return d;
  }

  function draw() {
    for (const svg of document.querySelectorAll('svg.timeline[data-edges]')) {
      const steps = numbers(svg.getAttribute('data-edges'));
      if (steps === null) continue;
      const edges = [];
      let x = 0;
      for (const step of steps) edges.push((x += step));
      for (const path of svg.querySelectorAll('path[data-columns]')) {
        const d = band(edges, path.getAttribute('data-columns'));
        if (d !== null) path.setAttribute('d', d);
      }
    }
    for (const line of document.querySelectorAll('polyline[data-points]')) {
      const read = numbers(line.getAttribute('data-points'));
      if (read === null || read.length % 2 !== 0) continue;
      const points = [];
      let x = 0;
      let y = 0;
      for (let i = 0; i < read.length; i += 2) {
        x += read[i];
        y += read[i + 1];
        points.push(px(x) + ',' + px(y));
      }
      line.setAttribute('points', points.join(' '));
    }
  }

  // The page runs this at its end, every chart already parsed.
  draw();
})();
