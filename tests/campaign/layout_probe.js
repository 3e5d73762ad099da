// Checks a page's layout at the window's width (EXPECTED_WIDTH) as a reader
// on that screen sees it, once the page's own script has run: the page needs
// no sideways scrolling; each table's first row shows its condition's name
// and its outcome (the comparison's: its change and its reason) inside the
// viewport; hashes
// and paths end inside their card; the charts keep their minimum width (and
// so readable labels), scrolling in their own box where the screen is
// narrower; a filter box is wide enough for its placeholder.
// Checks what the page holds: the index's table#conditions, a condition's
// section.condition (the first), the comparison's table#pairs, and a pair's
// section on its page. Written into the page (pre#layout-probe) as lines "FAIL: ...",
// "checked: WHAT" and, last, "layout: done". layout_in_chromium.sh puts it
// before the page's </body>.
window.addEventListener('load', () => {
  'use strict';
  const lines = [];
  const fail = (what) => lines.push('FAIL: ' + what);
  const checked = (what) => lines.push('checked: ' + what);
  const width = window.innerWidth;
  const inViewport = (what, element) => {
    if (!element) return fail(`${what}: not in the page`);
    const box = element.getBoundingClientRect();
    if (!(box.width > 0 && box.left >= -0.5 && box.right <= width + 0.5)) {
      fail(`${what} lies at ${box.left.toFixed(1)}..${box.right.toFixed(1)}, the viewport 0..${width}`);
    }
  };
  const insideOf = (what, element, container) => {
    const box = element.getBoundingClientRect();
    const outer = container.getBoundingClientRect();
    if (!(box.right <= outer.right + 0.5 && box.left >= outer.left - 0.5)) {
      fail(`${what} ends at ${box.right.toFixed(1)}, its box at ${outer.right.toFixed(1)}`);
    }
  };
  // A chart is at least its style's min-width, and not scaled below 3/4 of
  // its drawn size, so that its 12 px labels stay readable.
  const checkChart = (what, svg) => {
    const box = svg.getBoundingClientRect();
    const minimum = parseFloat(getComputedStyle(svg).minWidth) || 0;
    const drawn = svg.viewBox.baseVal.width;
    if (minimum <= 0) fail(`${what}: no minimum width`);
    if (box.width + 0.5 < minimum) fail(`${what} is ${box.width.toFixed(1)} px wide, its minimum ${minimum}`);
    if (box.width < 0.75 * drawn) fail(`${what} is ${box.width.toFixed(1)} px wide, drawn ${drawn}: its labels shrink`);
    const scroller = svg.parentElement;
    if (box.right > width + 0.5 && getComputedStyle(scroller).overflowX !== 'auto') {
      fail(`${what} is wider than the screen in a box that does not scroll`);
    }
  };
  const canvas = document.createElement('canvas').getContext('2d');
  const checkFilterBoxes = (what, table) => {
    const inputs = Array.from(table.tHead.querySelectorAll('input'));
    if (inputs.length === 0) fail(`${what}: no filter boxes (did the page's script run?)`);
    for (const input of inputs) {
      const style = getComputedStyle(input);
      canvas.font = `${style.fontSize} ${style.fontFamily}`;
      const text = canvas.measureText(input.placeholder).width;
      const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      if (room + 0.5 < text) fail(`${what}: the box "${input.getAttribute('aria-label')}" has ${room.toFixed(1)} px for its ${text.toFixed(1)} px placeholder`);
    }
  };
  try {
    if (width !== EXPECTED_WIDTH) fail(`the window is ${width} px wide, not ${EXPECTED_WIDTH}`);
    const scrollWidth = document.scrollingElement.scrollWidth;
    if (scrollWidth > width) fail(`the page is ${scrollWidth} px wide in a ${width} px window`);
    checked('page width');

    const conditions = document.getElementById('conditions');
    if (conditions) {
      const row = Array.from(conditions.tBodies[0].rows).find((r) => r.getClientRects().length > 0);
      inViewport('the first row\'s name', row.cells[0]);
      inViewport('the first row\'s outcome', row.querySelector('td.outcome'));
      for (const id of ['checker-sha256', 'conditions-sha256', 'checker-path', 'command-line']) {
        const value = document.querySelector(`#${id} code`) || document.getElementById(id);
        insideOf(`#${id}`, value, document.getElementById('summary'));
      }
      checkFilterBoxes('the index', conditions);
      checked('index');
    }

    const section = document.querySelector('section.condition');
    if (section) {
      inViewport('the condition\'s name', document.getElementById('condition-name') || section.querySelector('h3'));
      inViewport('the condition\'s outcome', section.querySelector('.outcome'));
      for (const hash of section.querySelectorAll('td.sha256 code, td.path code, td.written code')) {
        insideOf(`the ${hash.parentElement.className} ${hash.textContent.slice(0, 12)}...`, hash, section);
      }
      for (const code of document.querySelectorAll('header code')) {
        inViewport(`the header's ${code.textContent.slice(0, 12)}...`, code);
      }
      for (const svg of section.querySelectorAll('svg.plot, svg.timeline')) checkChart(`the ${svg.classList[0]}`, svg);
      checked('condition');
    }

    const pairs = document.getElementById('pairs');
    if (pairs) {
      const row = Array.from(pairs.tBodies[0].rows).find((r) => r.getClientRects().length > 0);
      inViewport('the first pair\'s name', row.cells[0]);
      inViewport('the first pair\'s change', row.querySelector('td.change'));
      inViewport('the first pair\'s reason', row.querySelector('td.reason'));
      checkFilterBoxes('the comparison', pairs);
      for (const code of document.querySelectorAll('#sides code')) insideOf('a side\'s ' + code.textContent.slice(0, 12), code, document.getElementById('sides').parentElement);
      checked('comparison');
    }
    // A pair's page of the comparison (pairs/NNNNNN.html).
    const pair = document.querySelector('section.pair');
    if (pair) {
      inViewport('the pair\'s change', pair.querySelector('h3 .change'));
      for (const svg of pair.querySelectorAll('svg')) checkChart(`the pair's ${svg.classList[0]}`, svg);
      checked('pair');
    }
  } catch (error) {
    fail('the probe stopped: ' + error);
  }
  lines.push('layout: done');
  const report = document.createElement('pre');
  report.id = 'layout-probe';
  report.textContent = '\n' + lines.join('\n') + '\n';
  // In the frame that sets the width, into the page that holds it, which is
  // what Chromium's DOM dump shows.
  (window.parent === window ? document : window.parent.document).body.append(report);
});
